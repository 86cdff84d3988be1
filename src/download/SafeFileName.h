#pragma once

#include <cstddef>
#include <optional>
#include <string>

// File names for downloads, made from text that a mail or a server chose.
//
// A safe name is one file name inside the download folder: no "/" or "\"
// (each path component of the given text is kept, joined with "_", and
// "", "." and ".." components are dropped), no ".." anywhere (runs of dots
// become one), no leading dot, dash or white space, no trailing dot or white
// space, no control characters and no invisible format characters such as
// bidirectional overrides and isolates, which can disguise an extension
// (IsHiddenOrControl); bytes that are not valid UTF-8 become "_". It is at
// most kMaxBytes long, cut at a character boundary, keeping a short
// extension. An empty result is kDefaultName.
class CSafeFileName
{
public:
    static constexpr std::size_t kMaxBytes = 200;
    static constexpr const char* kDefaultName = "download";

    // The safe form of `raw` (bytes, not percent-decoded).
    static std::string Make(const std::string& raw);
    // The safe name from an address's last path segment, percent-decoded first.
    static std::string FromUrlSegment(const std::string& segment);
    // The file name a Content-Disposition header value carries, not yet made
    // safe: filename* (RFC 6266 section 4.3, RFC 8187: UTF-8 or ISO-8859-1,
    // percent-encoded) before filename (a token or a quoted string); none
    // when it carries neither.
    static std::optional<std::string> FromContentDisposition(const std::string& value);
    // `name` with " (n)" before its extension: "a.txt" -> "a (2).txt"; n = 0
    // gives `name` itself.
    static std::string Numbered(const std::string& name, int n);

    // Decodes %XX escapes; a "%" not followed by two hex digits stays.
    static std::string PercentDecode(const std::string& text);
};
