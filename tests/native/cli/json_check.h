// Whether a text is one well-formed JSON value (RFC 8259), nothing before or after it.
#pragma once
#include <string>

namespace kav::test {

bool isJson(const std::string& text);

}  // namespace kav::test
