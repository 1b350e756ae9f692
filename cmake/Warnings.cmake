# Warnings are errors on both toolchains: a warning that is tolerated once is never read again.
add_library(odd_warnings INTERFACE)
target_compile_options(odd_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast -Wnon-virtual-dtor
  -Woverloaded-virtual -Wnull-dereference -Wdouble-promotion -Wformat=2
  -Wimplicit-fallthrough -Wmissing-declarations -Wcast-qual -Wundef)
