/*
 * Checks how SenderDisplayName turns a decoded From field into the text a sender list shows. A
 * display name loses its outer quotes and surrounding blanks and has its escapes undone; with no
 * name, the address inside the angles is shown; otherwise the field is shown unchanged. Most
 * malformed fields come back as they are, but an unclosed angle still yields the name before it.
 */
#include "engine/SenderName.h"

#include <gtest/gtest.h>

// What a list of senders shows for a decoded From field.
TEST(SenderName, DisplayNameWithoutQuotesElseTheAddress)
{
    // Each case pairs an input with the exact shown text and a short reason that is printed on
    // failure.
    struct Case
    {
        const char* from;
        const char* shown;
        const char* why;
    };
    const Case cases[] = {
        {"\"Ann Example\" <ann@example.org>", "Ann Example", "a quoted name loses its quotes"},
        {"  \" Ann \"  <ann@example.org>", "Ann", "blanks inside and around go"},
        {"Bob Example <bob@example.org>", "Bob Example", "a name of plain words"},
        {"\"Carol \\\"C.\\\" Example\" <c@example.org>", "Carol \"C.\" Example",
         "escaped quotes stay as quotes"},
        {"\"Dave \\\\ Sons\" <d@example.org>", "Dave \\ Sons", "an escaped backslash"},
        {"\"Eve <admin>\" <eve@example.org>", "Eve <admin>", "an angle inside the quotes is text"},
        {"<frank@example.org>", "frank@example.org", "no name: the address"},
        {"\"\" <grace@example.org>", "grace@example.org", "an empty name: the address"},
        {"heidi@example.org", "heidi@example.org", "a bare address"},
        {"ivan@example.org (Ivan)", "ivan@example.org (Ivan)", "the old comment form as it is"},
        {"\"Judy\" Example <j@example.org>", "\"Judy\" Example",
         "quotes that are not the whole name"},
        {"\"Kim", "\"Kim", "an unclosed quote"},
        {"Lee <lee@example.org", "Lee", "an unclosed angle"},
        {"<>", "<>", "nothing at all"},
        {"<img src=x>", "<img src=x>", "angles that hold no address"},
        {"", "", "an empty field"},
    };
    // All cases share one assertion, so the why text is what tells a failing case apart.
    for (const Case& c : cases)
        EXPECT_EQ(SenderDisplayName(c.from), c.shown) << c.why;
}
