#pragma once

#include <string>
#include <vector>

// A test CA and two server certificates signed by it, made with the openssl
// tool in a folder of the test: "good" for localhost and 127.0.0.1, "other"
// for another host name only. A client trusts the CA through OpenSSL's
// SSL_CERT_FILE.
//
// Running the tool leaves SIGPIPE ignored in this process (RunProcess); a
// test that needs the default disposition restores it afterwards.
class CTestCertificates
{
public:
    explicit CTestCertificates(std::string strFolder)
        : m_strFolder(std::move(strFolder))
    {}

    // False with the tool's complaint in strError.
    bool Make(std::string& strError);
    // After Make: one more server certificate signed by the CA, `name`.pem
    // and `name`.key, for `names` ("DNS:a.example,DNS:b.example").
    bool Issue(const std::string& name, const std::string& names, std::string& error)
    {
        return Server(name, names, error);
    }

    std::string Ca() const { return m_strFolder + "/ca.pem"; }
    std::string Cert(const std::string& strName) const
    {
        return m_strFolder + "/" + strName + ".pem";
    }
    std::string Key(const std::string& strName) const
    {
        return m_strFolder + "/" + strName + ".key";
    }

private:
    bool Server(const std::string& strName, const std::string& strNames, std::string& strError);
    static bool Run(const std::vector<std::string>& args, std::string& strError);

    std::string m_strFolder;
};
