#pragma once
// The English system message texts of the Windows error codes the simulated machine produces,
// as FormatMessageW gives them without their line end.

#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

std::optional<std::string_view> systemMessageText(std::uint32_t code);

}  // namespace sim
