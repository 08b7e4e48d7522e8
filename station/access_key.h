#pragma once
// A command's label with its access key marked by '&', as Qt and Windows
// both read it: the text's own '&' when the table gives one, else the key's
// letter where it first appears, else "(&K)" after the text, as Korean
// programs mark the Latin key of a Hangul label.

#include <string>
#include <string_view>

namespace kavesh::station {

std::string with_access_key(std::string_view text, char key);

}  // namespace kavesh::station
