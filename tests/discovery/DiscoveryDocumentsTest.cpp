// What an e-mail address is taken for, what the table of providers and an
// autoconfig document offer for it, and how the untrusted XML of such a
// document is refused when it tries what no autoconfig document needs.
#include "discovery/AutoconfigDocument.h"
#include "discovery/EmailAddress.h"
#include "discovery/ProviderTable.h"
#include "discovery/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using EProtocol = SFoundServer::EProtocol;
using ESecurity = SFoundServer::ESecurity;

// A failed parse counts as a test failure, but a fallback address is still returned, so callers
// never read an empty optional.
SEmailAddress Address(const char* text)
{
    const std::optional<SEmailAddress> address = ParseEmailAddress(text);
    EXPECT_TRUE(address.has_value()) << text;
    return address.value_or(SEmailAddress{"x", "example.org"});
}

TEST(EmailAddress, TakesAnAddressWithADomainOfHostNameLabels)
{
    struct Case
    {
        const char* text;
        // A null local part marks a row that must be refused; its domain is then never read.
        const char* local; // null: refused
        const char* domain;
    };
    const Case cases[] = {
        {"ann@example.org", "ann", "example.org"},
        {"  Ann.Smith+mail@Mail.Example.ORG.  ", "Ann.Smith+mail", "mail.example.org"},
        {"\"odd@local\"@example.org", "\"odd@local\"", "example.org"},
        {"ann@xn--bcher-kva.example", "ann", "xn--bcher-kva.example"},
        {"ann@localhost", nullptr, nullptr},         // one label
        {"@example.org", nullptr, nullptr},          // no local part
        {"ann@", nullptr, nullptr},                  // no domain
        {"ann", nullptr, nullptr},                   // no '@'
        {"ann smith@example.org", nullptr, nullptr}, // a blank
        {"ann@exa_mple.org", nullptr, nullptr},      // no host name
        {"ann@-example.org", nullptr, nullptr},      // a label starts with '-'
        {"ann@example..org", nullptr, nullptr},      // an empty label
        {"ann@example.org/x", nullptr, nullptr},     // a path in the domain
        {"ann@example.org:443", nullptr, nullptr},   // a port in the domain
        {"ann@b\xc3\xbc"
         "cher.example",
         nullptr, nullptr},                      // an IDN not in "xn--" form
        {"ann\n@example.org", nullptr, nullptr}, // a control character
    };
    for (const Case& c : cases) {
        const std::optional<SEmailAddress> address = ParseEmailAddress(c.text);
        if (c.local == nullptr) {
            EXPECT_FALSE(address.has_value()) << c.text;
            continue;
        }
        // ASSERT returns from the whole test function, so an accepted row that fails to parse ends
        // the remaining rows too.
        ASSERT_TRUE(address.has_value()) << c.text;
        EXPECT_EQ(address->localPart, c.local);
        EXPECT_EQ(address->domain, c.domain);
    }
    // Bounds: a local part of 64 bytes, a label of 63, a name of 253.
    const std::string label63(63, 'a');
    // Each pair checks a limit and one past it: 64 bytes of local part pass, 65 fail.
    EXPECT_TRUE(ParseEmailAddress(std::string(64, 'l') + "@example.org"));
    EXPECT_FALSE(ParseEmailAddress(std::string(65, 'l') + "@example.org"));
    // A 63-byte label passes; adding one 'a' makes it 64 and it is refused.
    EXPECT_TRUE(ParseEmailAddress("a@" + label63 + ".org"));
    EXPECT_FALSE(ParseEmailAddress("a@" + label63 + "a.org"));
    // 3 × 63 + 3 dots + 61 = 253, the longest name accepted. One more 'b' makes 254 and is
    // refused.
    std::string long253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    ASSERT_EQ(long253.size(), 253u);
    EXPECT_TRUE(ParseEmailAddress("a@" + long253));
    EXPECT_FALSE(ParseEmailAddress("a@" + long253 + "b"));
}

// The large providers' servers are known without asking anyone: IMAP over
// TLS on 993, the address as the user name. Only the exact domain counts.
TEST(ProviderTable, KnowsTheLargeProvidersByTheirDomains)
{
    struct Case
    {
        const char* address;
        const char* host; // null: not in the table
    };
    // Besides known domains, which include two different domains mapped to one host and a
    // mixed-case address, the rows hold look-alikes. One is a subdomain of a known domain, and one
    // is a name that only begins with a known domain. Neither may match.
    const Case cases[] = {
        {"ann@gmail.com", "imap.gmail.com"},
        {"Ann@GoogleMail.com", "imap.gmail.com"},
        {"bob@outlook.com", "outlook.office365.com"},
        {"bob@hotmail.com", "outlook.office365.com"},
        {"cy@yahoo.com", "imap.mail.yahoo.com"},
        {"dee@icloud.com", "imap.mail.me.com"},
        {"eve@fastmail.com", "imap.fastmail.com"},
        {"fay@qq.com", "imap.qq.com"},
        {"gus@163.com", "imap.163.com"},
        {"hal@gmx.de", "imap.gmx.net"},
        {"ivy@zoho.com", "imap.zoho.com"},
        {"jo@example.org", nullptr},
        {"kim@mail.gmail.com", nullptr}, // a subdomain is another domain
        {"lee@gmail.com.evil.example", nullptr},
    };
    for (const Case& c : cases) {
        // Address parses first and lower-cases the domain, so a mixed-case domain still finds its
        // entry.
        const std::optional<SFoundServer> found = FindProvider(Address(c.address));
        if (c.host == nullptr) {
            EXPECT_FALSE(found.has_value()) << c.address;
            continue;
        }
        ASSERT_TRUE(found.has_value()) << c.address;
        EXPECT_EQ(found->host, c.host);
        EXPECT_EQ(found->port, 993);
        EXPECT_EQ(found->protocol, EProtocol::Imap);
        EXPECT_EQ(found->security, ESecurity::SslTls);
        EXPECT_EQ(found->source, SFoundServer::ESource::Provider);
        // The user name must equal the whole address as Full() gives it, not only the local part.
        EXPECT_EQ(found->user, Address(c.address).Full());
    }
}

// A document as providers publish it, with servers of every kind: the best
// come first, and plain text, other sign-ins and impossible values not at all.
TEST(AutoconfigDocument, OffersTheUsableServersBestFirst)
{
    // Most servers here must be dropped. They are: the plain socketType, the server with only
    // OAuth2, the host with a blank, port 99999, the exchange type, and the outgoing server. A
    // server that lists OAuth2 next to password-cleartext is kept. Its port " 993 " is read with
    // the blanks around it ignored.
    const std::string document = R"(<?xml version="1.0" encoding="UTF-8"?>
<clientConfig version="1.1">
  <emailProvider id="example.org">
    <domain>example.org</domain>
    <displayName>Example Mail</displayName>
    <incomingServer type="pop3">
      <hostname>pop.example.org</hostname><port>995</port>
      <socketType>SSL</socketType><username>%EMAILADDRESS%</username>
      <authentication>password-cleartext</authentication>
    </incomingServer>
    <incomingServer type="imap">
      <hostname>imap.example.org</hostname><port>143</port>
      <socketType>plain</socketType><username>%EMAILADDRESS%</username>
    </incomingServer>
    <incomingServer type="imap">
      <hostname>IMAP.%EMAILDOMAIN%</hostname><port>143</port>
      <socketType>STARTTLS</socketType><username>%EMAILLOCALPART%</username>
      <authentication>password-encrypted</authentication>
    </incomingServer>
    <incomingServer type="imap">
      <hostname>oauth.example.org</hostname><port>993</port>
      <socketType>SSL</socketType><authentication>OAuth2</authentication>
    </incomingServer>
    <incomingServer type="imap">
      <hostname>imap.example.org</hostname><port> 993 </port>
      <socketType>SSL</socketType><username>%EMAILADDRESS%</username>
      <authentication>OAuth2</authentication>
      <authentication>password-cleartext</authentication>
    </incomingServer>
    <incomingServer type="imap">
      <hostname>bad host</hostname><port>993</port><socketType>SSL</socketType>
    </incomingServer>
    <incomingServer type="imap">
      <hostname>far.example.org</hostname><port>99999</port><socketType>SSL</socketType>
    </incomingServer>
    <incomingServer type="exchange">
      <hostname>ews.example.org</hostname><port>443</port><socketType>SSL</socketType>
    </incomingServer>
    <outgoingServer type="smtp">
      <hostname>smtp.example.org</hostname><port>465</port><socketType>SSL</socketType>
    </outgoingServer>
  </emailProvider>
</clientConfig>)";
    const std::vector<SFoundServer> servers =
        ReadAutoconfigDocument(document, Address("ann@example.org"));
    // Three of the eight incoming servers survive. IMAP comes before POP3 even though the POP3
    // server also uses SSL, and among IMAP servers SSL comes before STARTTLS.
    ASSERT_EQ(servers.size(), 3u);
    // The parentheses around the braced SFoundServer keep its commas from being read as macro
    // argument separators.
    EXPECT_EQ(servers[0], (SFoundServer{EProtocol::Imap, ESecurity::SslTls, "imap.example.org", 993,
                                        "ann@example.org", SFoundServer::ESource::Autoconfig}));
    // "IMAP.%EMAILDOMAIN%" becomes "imap.example.org", with the placeholder filled in and the name
    // lower-cased. "%EMAILLOCALPART%" becomes "ann".
    EXPECT_EQ(servers[1], (SFoundServer{EProtocol::Imap, ESecurity::StartTls, "imap.example.org",
                                        143, "ann", SFoundServer::ESource::Autoconfig}));
    EXPECT_EQ(servers[2], (SFoundServer{EProtocol::Pop3, ESecurity::SslTls, "pop.example.org", 995,
                                        "ann@example.org", SFoundServer::ESource::Autoconfig}));
}

// Hostile or broken documents offer nothing, and the parser never reads
// anything but the bytes it was given.
TEST(XmlDocument, RefusesWhatNoAutoconfigDocumentNeeds)
{
    // One valid server entry is put into most hostile cases, so an empty result there comes from
    // the refusal and not from a missing server.
    const std::string server = "<incomingServer type=\"imap\"><hostname>imap.example.org"
                               "</hostname><port>993</port><socketType>SSL</socketType>"
                               "</incomingServer>";
    const std::string good =
        "<clientConfig><emailProvider>" + server + "</emailProvider></clientConfig>";
    // Control: the plain document gives one server, which shows that the good parts of the cases
    // below would be usable.
    ASSERT_EQ(ReadAutoconfigDocument(good, Address("a@example.org")).size(), 1u);

    // 41 levels including the root, otherwise well-formed.
    std::string deep = "<clientConfig>";
    for (int i = 0; i < 40; ++i)
        deep += "<x>";
    for (int i = 0; i < 40; ++i)
        deep += "</x>";
    deep += "</clientConfig>";
    // 5000 empty siblings come before the valid server, so only the element count can explain an
    // empty result.
    std::string wide = "<clientConfig><emailProvider>";
    for (int i = 0; i < 5000; ++i)
        wide += "<x/>";
    wide += server + "</emailProvider></clientConfig>";

    struct Case
    {
        const char* why;
        std::string document;
    };
    // As written, &c; would expand to 8 × 10 × 10 = 800 characters.
    const Case cases[] = {
        {"entities that expand a billion times",
         "<?xml version=\"1.0\"?><!DOCTYPE clientConfig [<!ENTITY a \"aaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
         "<clientConfig><emailProvider><incomingServer type=\"imap\"><hostname>&c;</hostname>"
         "<port>993</port><socketType>SSL</socketType></incomingServer></emailProvider>"
         "</clientConfig>"},
        {"an external entity that would read a file",
         "<?xml version=\"1.0\"?><!DOCTYPE clientConfig [<!ENTITY x SYSTEM "
         "\"file:///etc/passwd\">]>"
         "<clientConfig><emailProvider>" +
             server + "<z>&x;</z></emailProvider></clientConfig>"},
        {"an external DTD fetched from the network",
         "<?xml version=\"1.0\"?><!DOCTYPE clientConfig SYSTEM \"http://127.0.0.1:1/x.dtd\">" +
             good},
        {"an entity that is not declared",
         "<clientConfig><emailProvider>" + server +
             "<z>&undeclared;</z></emailProvider></clientConfig>"},
        {"not well-formed", "<clientConfig><emailProvider>" + server + "</clientConfig>"},
        {"two roots", good + good},
        {"another root element", "<config><emailProvider>" + server + "</emailProvider></config>"},
        {"nesting past the bound", deep},
        {"elements past the bound", wide},
        {"a text past the bound",
         "<clientConfig><emailProvider><incomingServer type=\"imap\"><hostname>" +
             std::string(5000, 'a') +
             "</hostname><port>993</port><socketType>SSL</socketType></incomingServer>"
             "</emailProvider></clientConfig>"},
        {"a document past the bound", good + std::string(70 * 1024, ' ')},
        {"not XML at all", "<html><body>Not found</body></html>"},
        {"empty", ""},
        {"binary", std::string("\0\xff\xfe<", 4)},
    };
    // Every case must yield an empty list; the label names the case that fails.
    for (const Case& c : cases)
        EXPECT_TRUE(ReadAutoconfigDocument(c.document, Address("a@example.org")).empty()) << c.why;

    // XML's own five entities and character references are text as usual.
    const std::optional<CXmlElement> text =
        ParseXmlDocument("<a><b k=\"&quot;1&quot;\">x &amp; y &#x41;&#66; &lt;&gt;&apos;</b></a>");
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->ChildText("b"), "x & y AB <>'");
    // Attribute values are decoded too, so &quot; gives the quotes in "\"1\"". front() takes the
    // first child named b.
    EXPECT_EQ(text->Children("b").front()->Attribute("k"), "\"1\"");
}

} // namespace
