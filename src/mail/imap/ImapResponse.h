#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One value of an IMAP response (RFC 3501, section 4): an atom (numbers and
// flags are atoms here), a string (quoted or literal, its bytes as sent), NIL
// or a parenthesized list of values.
struct CImapValue
{
    enum class EKind { Atom, String, Nil, List };

    EKind m_eKind = EKind::Atom;
    // An atom as sent (a section such as BODY[HEADER.FIELDS (FROM)] is one
    // atom), or the contents of a string: a quoted string unescaped, a
    // literal's bytes.
    std::string m_strText;
    std::vector<CImapValue> m_arrItems; // the values of a list

    // Whether this is an atom equal to strName without regard to ASCII case.
    bool IsAtom(std::string_view strName) const;
    // An atom of decimal digits that fits 32 bits; false for anything else.
    bool GetNumber(std::uint32_t& nValue) const;
};

// One complete server response (RFC 3501, section 7): untagged ("*"), a
// continuation request ("+") or the tagged end of a command. Filled by
// CImapResponseParser; belongs to the thread that reads the responses.
struct CImapResponse
{
    enum class EType {
        Untagged,
        Tagged,
        Continuation,
        Unknown, // complete, but none of the three: the session treats it as garbage
    };
    // The status of a status response (RFC 3501, section 7.1); None for data.
    enum class EStatus { None, Ok, No, Bad, Bye, Preauth };

    EType m_eType = EType::Unknown;
    std::string m_strTag; // a tagged response's tag
    EStatus m_eStatus = EStatus::None;
    // A status response's code (RFC 3501, section 7.1): its name in upper
    // case ("UIDVALIDITY", "CAPABILITY", "READ-ONLY") and the text after the
    // name inside the brackets, as sent.
    std::string m_strCode;
    std::string m_strCodeText;
    // The human-readable text of a status response or continuation request,
    // up to the end of its first line. Hostile: never shown as it is.
    std::string m_strText;
    // Untagged data: "* 23 EXISTS" has the number 23 and the name "EXISTS";
    // "* CAPABILITY ..." has no number. The name is in upper case.
    bool m_bHasNumber = false;
    std::uint32_t m_nNumber = 0;
    std::string m_strName;
    // What follows the name of untagged data, as values ("* 3 FETCH (UID 7)"
    // holds one list). m_bValuesMalformed when they do not parse; the
    // response is still complete and the stream in step.
    std::vector<CImapValue> m_arrValues;
    bool m_bValuesMalformed = false;

    void Clear();
    bool IsUntaggedData(std::string_view strName) const;
};

// ASCII upper case, for names and keywords of the protocol.
std::string ImapUpperCase(std::string_view strText);
