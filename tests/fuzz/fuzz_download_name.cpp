// File names chosen by a mail or a server (an address's last path segment,
// a Content-Disposition header): whatever the bytes, the safe name is one
// non-empty, bounded name inside the download folder, and making it safe
// again changes nothing.
#include "download/SafeFileName.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void CheckSafe(const std::string& name)
{
    if (name.empty() || name.size() > CSafeFileName::kMaxBytes ||
        name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name.find("..") != std::string::npos || name.front() == '.' || name.front() == '-' ||
        name.find('\0') != std::string::npos || CSafeFileName::Make(name) != name) {
        __builtin_trap();
    }
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckSafe(CSafeFileName::Make(text));
    CheckSafe(CSafeFileName::FromUrlSegment(text));
    if (const auto offered = CSafeFileName::FromContentDisposition(text))
        CheckSafe(CSafeFileName::Make(*offered));
    return 0;
}
