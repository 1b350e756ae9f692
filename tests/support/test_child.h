#pragma once
// A small program that the conformance suite starts as a child process. Its arguments are a list
// of commands, carried out in order:
//
//   out TEXT            TEXT to standard output, as it stands
//   err TEXT            TEXT to standard error
//   sleep MS            wait MS milliseconds
//   read-stdin MAX      standard input, up to its end but at most MAX bytes, to standard output
//   exit CODE           end at once with exit code CODE (0 to 4294967295)
//   grandchild MS       start this program again, sharing this process's standard output and
//                       error, to sleep MS milliseconds; it is not waited for
//   join-job            join a new job that kills its processes when its last handle closes
//   join-job-breakaway  the same, and the job allows its members to start children outside it
//   breakaway           print "breakaway 1" when this process is in a job that allows breakaway,
//                       else "breakaway 0"
//   start-outside-job   start this program again outside this process's jobs to run
//                       "breakaway", sharing this process's standard output, and wait for it;
//                       print "start CODE" with the Windows code when it cannot be started
//   getenv NAME         print the environment variable's value, or "unset"
//   mutex NAME MS       create the named mutex, print "mutex created" or "mutex exists", hold
//                       it for MS milliseconds
//   elevation           print the raw token elevation query: "elevation E B V" with the error
//                       code E (0 for none), the bytes returned B and the value V
//   cwd                 print the working directory
//   pid                 print the process identifier
//   console             print "console 1" when standard output is a console, else "console 0"
//   code-page           print "code-page IN OUT", the code pages of this process's console
//   set-code-page CP    set both code pages of this process's console to CP
//   ignore-interrupts   from now on Ctrl+C and Ctrl+Break do not end this process
//   interrupt c|break   send Ctrl+C or Ctrl+Break to every process attached to this process's
//                       console, this one included
//   messagebox TITLE TEXT   show a box with one OK button; print "messagebox ID"
//   delete-at-restart PATH  register PATH for deletion at the next restart; print
//                       "delete-at-restart CODE" with the Windows code (0 for success)
//   restart-deletion-pending PATH  print "restart-deletion-pending 1" when the system's list of
//                       deletions at restart holds PATH, "... 0" when not, "... error CODE"
//
// The Windows program also takes a trailing "crash KIND" (test_child_win32_main.cpp).
//
// Printed lines end with a line feed. Without an exit command the exit code is 0; an unknown
// command or a missing argument ends it with exit code 99 and a line on standard error.

#include <string>
#include <vector>

namespace support {

int testChildMain(const std::vector<std::string>& args);

}  // namespace support
