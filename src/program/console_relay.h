#pragma once
// The launcher's standard output as a writer. On a console the UTF-8 text is written as Unicode,
// so umlauts and the ellipsis show whatever the console's code page; a character split between
// two blocks waits for the rest. Redirected output passes unchanged.

#include "base/utf.h"
#include "base/writer.h"

namespace program {

class ConsoleRelay : public base::Writer {
 public:
  ConsoleRelay();
  base::Result<std::size_t> write(std::string_view block) override;
  // Writes what an incomplete last character left behind.
  base::Error finish();

 private:
  bool console_;
  base::Utf8StreamDecoder decoder_;
};

}  // namespace program
