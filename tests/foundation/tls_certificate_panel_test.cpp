// The "TLS Certificate" window's logic on a real TlsCertificate: a usable
// pair is taken and shows its fingerprint; a key of another certificate, a
// missing file or an expired certificate is refused with its reason and
// changes nothing; the self-signed pair is made private to its owner.
#include "scratch_folder.h"

#include "foundation/tls_certificate.h"
#include "foundation/tls_certificate_panel.h"
#include "foundation/tls_context.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// Valid from 2020-01-01 to 2020-01-02 only.
constexpr char ExpiredCertificate[] = "-----BEGIN CERTIFICATE-----\n"
                                      "MIIBHzCBx6ADAgECAgEHMAoGCCqGSM49BAMCMBoxGDAWBgNVBAMMD2V4cGlyZWQu\n"
                                      "ZXhhbXBsZTAeFw0yMDAxMDEwMDAwMDBaFw0yMDAxMDIwMDAwMDBaMBoxGDAWBgNV\n"
                                      "BAMMD2V4cGlyZWQuZXhhbXBsZTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABCZi\n"
                                      "xzrhjd/uwetcgm8MiHMxKETXxRG8pz3uyaRhTQ9YA2rdmVdAwHeRD2jFLbwnOA5v\n"
                                      "hblJnB1ZbbJYkLPsHHkwCgYIKoZIzj0EAwIDRwAwRAIgcD//L4LMVpqe5ZRu1aXT\n"
                                      "tLOZ+ixwiXKLmYzf0AAxqFgCIB3t2yfg/KEVTgyl6Wu2focXG/wnncvESS1MMqyo\n"
                                      "LLmL\n"
                                      "-----END CERTIFICATE-----\n";
constexpr char ExpiredKey[] = "-----BEGIN PRIVATE KEY-----\n"
                              "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg1pIMFG0ShPgtfmWG\n"
                              "aF0c/iFxelkrDmgZHsbYgPid3I6hRANCAAQmYsc64Y3f7sHrXIJvDIhzMShE18UR\n"
                              "vKc97smkYU0PWANq3ZlXQMB3kQ9oxS28JzgOb4W5SZwdWW2yWJCz7Bx5\n"
                              "-----END PRIVATE KEY-----\n";

struct Shown {
    std::string text;
    std::string title;
};

class RecordingPrompt final : public MessagePrompt {
public:
    PromptAnswer show(std::string_view text, std::string_view title, PromptButtons, PromptIcon) override
    {
        shown.push_back({std::string(text), std::string(title)});
        return PromptAnswer::Ok;
    }
    std::vector<Shown> shown;
};

std::string fingerprintOf(const std::string& certificate, const std::string& key)
{
    std::string whyNot;
    const auto context = TlsContext::fromFiles(certificate, key, whyNot);
    return context ? context->fingerprint() : "unloadable: " + whyNot;
}

unsigned modeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

TEST(TlsCertificatePanelTest, TakesAUsablePairRefusesTheRestAndMakesAPrivateSelfSignedOne)
{
    testing::ScratchFolder scratch;
    const auto home = std::filesystem::current_path();
    std::filesystem::current_path(scratch.path()); // the data folder
    std::string whyNot;
    for (const char* name : {"a", "b"})
        ASSERT_TRUE(makeSelfSignedCertificate(scratch / (std::string(name) + ".pem"),
                                              scratch / (std::string(name) + ".key"), name, whyNot))
            << whyNot;
    testing::writeBytes(scratch / "expired.pem", ExpiredCertificate);
    testing::writeBytes(scratch / "expired.key", ExpiredKey);

    TlsCertificate certificate;
    RecordingPrompt prompt;
    TlsCertificatePanel panel(certificate, prompt);
    // A look at a program that never made its pair makes nothing.
    panel.show();
    EXPECT_TRUE(panel.fields().selfSigned);
    EXPECT_EQ(panel.fields().fingerprint, "");
    EXPECT_EQ(panel.whyNot(), "");
    EXPECT_FALSE(std::filesystem::exists("tls"));

    panel.fields().selfSigned = false;
    panel.fields().certificateFile = scratch / "a.pem";
    panel.fields().keyFile = scratch / "a.key";
    ASSERT_TRUE(panel.apply());
    EXPECT_TRUE(prompt.shown.empty());
    const std::string inUse = fingerprintOf(scratch / "a.pem", scratch / "a.key");
    EXPECT_EQ(panel.fields().fingerprint, inUse);
    EXPECT_EQ(certificate.fingerprint(), inUse);

    struct Refusal {
        std::string certificate;
        std::string key;
        std::string reason;
    };
    const Refusal refusals[] = {
        {scratch / "a.pem", scratch / "b.key", "the key does not match the certificate"},
        {scratch / "none.pem", scratch / "a.key",
         "the certificate file " + scratch / "none.pem" + " cannot be opened: No such file or directory"},
        {scratch / "a.pem", scratch / "a.pem", "the key file " + scratch / "a.pem" + " holds no unencrypted PEM"},
        {scratch / "expired.pem", scratch / "expired.key", "the certificate has expired"},
        {scratch / "a.pem", "", "a certificate needs both its certificate file and its key file"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.reason);
        prompt.shown.clear();
        panel.fields().certificateFile = refusal.certificate;
        panel.fields().keyFile = refusal.key;
        EXPECT_FALSE(panel.apply());
        ASSERT_EQ(prompt.shown.size(), 1u);
        EXPECT_EQ(prompt.shown[0].title, "Certificate Error");
        EXPECT_EQ(prompt.shown[0].text.rfind("The certificate could not be loaded: " + refusal.reason, 0), 0u)
            << prompt.shown[0].text;
        EXPECT_EQ(prompt.shown[0].text.find("PRIVATE KEY"), std::string::npos);
        EXPECT_EQ(certificate.certificateFile(), scratch / "a.pem");
        EXPECT_EQ(certificate.keyFile(), scratch / "a.key");
        EXPECT_EQ(certificate.fingerprint(), inUse);
    }

    // A key every user may read is taken, with a warning.
    prompt.shown.clear();
    ASSERT_EQ(::chmod((scratch / "b.key").c_str(), 0644), 0);
    panel.fields().certificateFile = scratch / "b.pem";
    panel.fields().keyFile = scratch / "b.key";
    ASSERT_TRUE(panel.apply());
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].title, "Warning");
    EXPECT_NE(prompt.shown[0].text.find("can be read by every user"), std::string::npos);

    prompt.shown.clear();
    panel.fields().selfSigned = true;
    ASSERT_TRUE(panel.apply());
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_TRUE(certificate.selfSigned());
    EXPECT_EQ(modeOf("tls"), 0700u);
    EXPECT_EQ(modeOf("tls/key.pem"), 0600u);
    EXPECT_EQ(panel.fields().fingerprint, fingerprintOf("tls/certificate.pem", "tls/key.pem"));
    EXPECT_EQ(panel.fields().certificateFile, "");

    // A fresh look, as at the next start, reads the same pair.
    TlsCertificate later;
    TlsCertificatePanel again(later, prompt);
    again.show();
    EXPECT_EQ(again.fields().fingerprint, panel.fields().fingerprint);
    std::filesystem::current_path(home);
}

} // namespace
} // namespace vantrel
