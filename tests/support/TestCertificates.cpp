/*
 * Makes the test certificates by running the openssl tool at a fixed path. Make creates a
 * self-signed P-256 CA valid for two days, then has Server make a key and a request for each
 * server and sign it with that CA. Server, and Issue through it, therefore needs Make to have
 * succeeded first. Make stops at the first step that fails.
 */
#include "support/TestCertificates.h"

#include "support/ProcessRun.h"

#include <fstream>

namespace {

const std::string s_strOpenSsl = "/usr/bin/openssl";

} // namespace

bool CTestCertificates::Make(std::string& strError)
{
    const std::string ca = m_strFolder + "/ca";
    if (!Run({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", ca + ".key", "-out", ca + ".pem", "-days", "2", "-subj",
              "/CN=Postlark Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
              "keyUsage=critical,keyCertSign"},
             strError))
        return false;
    return Server("good", "DNS:localhost,IP:127.0.0.1", strError) &&
           Server("other", "DNS:mail.other.example", strError);
}

bool CTestCertificates::Server(const std::string& strName, const std::string& strNames,
                               std::string& strError)
{
    const std::string base = m_strFolder + "/" + strName;
    // This file gives the certificate its host names and marks it as a non-CA server certificate;
    // the x509 step reads it through -extfile.
    std::ofstream(base + ".ext") << "subjectAltName=" << strNames
                                 << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    return Run({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", base + ".key", "-out", base + ".csr", "-subj", "/CN=" + strName},
               strError) &&
           Run({"x509", "-req", "-in", base + ".csr", "-CA", Ca(), "-CAkey",
                m_strFolder + "/ca.key", "-CAcreateserial", "-out", base + ".pem", "-days", "2",
                "-extfile", base + ".ext"},
               strError);
}

bool CTestCertificates::Run(const std::vector<std::string>& args, std::string& strError)
{
    const CProcessResult result = RunProcess(s_strOpenSsl, args);
    if (result.nExitCode == 0)
        return true;
    // args[0] is the subcommand, req or x509, so the message names the step that failed.
    strError = "openssl " + args[0] + " failed: " + result.strErr;
    return false;
}
