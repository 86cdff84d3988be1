// A token endpoint's answer and the browser's return are hostile: reading
// any bytes as the JSON object or as form fields must neither crash nor
// read out of bounds, and what is read never holds more than was given nor
// a NUL where a token could come from.
#include "signin/FormEncoding.h"
#include "signin/JsonObject.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    CJsonObject answer;
    if (answer.Read(text)) {
        for (const char* name : {"access_token", "refresh_token", "error", "expires_in"}) {
            const std::string* value = answer.String(name);
            if (value != nullptr &&
                (value->size() > size || value->find('\0') != std::string::npos))
                __builtin_trap();
        }
        long long lifetime = 0;
        if (answer.WholeNumber("expires_in", lifetime) && lifetime < 0)
            __builtin_trap();
    }

    std::map<std::string, std::string> fields;
    if (ParseFormFields(text, fields)) {
        for (const auto& [name, value] : fields) {
            if (name.empty() || name.size() + value.size() > size)
                __builtin_trap();
        }
    }
    return 0;
}
