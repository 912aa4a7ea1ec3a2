#include "platform/console.h"

#include <iostream>

namespace Console {

std::optional<std::string> readLine()
{
    std::string line;
    if (!std::getline(std::cin, line) && line.empty())
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace Console
