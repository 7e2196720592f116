// Texts in the JSON documents (plans and run records). A JSON string holds UTF-8 only: text
// that is valid UTF-8 goes in as it is; other text goes in as its printable form, with its exact
// bytes in base64 under key + "_base64" beside it. Every text is masked of secrets first
// (morvel/utils/secrets.h): what a document holds, its base64 siblings included, never holds one.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace plan {

std::string Base64(const std::string& bytes);
void PutText(nlohmann::ordered_json& out, const std::string& key, const std::string& text);
// A list of texts, the same way: when any item is not UTF-8, key + "_base64" is a list of the
// same length with the bytes of those items, and null for the others.
void PutTexts(nlohmann::ordered_json& out, const std::string& key, const std::vector<std::string>& texts);

}  // namespace plan
