// The security report: the fixed text of an unencrypted file, and the
// handler, key length and permission bits of an /Encrypt dictionary.
#include "support/report_fixture.h"

#include <gtest/gtest.h>

namespace {

using report_fixture::document;
using report_fixture::report_of;

constexpr const char* UNENCRYPTED =
    R"({"encrypted":false,"method":"none","key_length":0,"permissions":{"print":true,)"
    R"("modify":true,"copy":true,"annotate":true}})";

TEST(SecurityReport, UnencryptedFixedText)
{
    ASSERT_EQ(std::string(UNENCRYPTED).size(), 121u);
    EXPECT_EQ(report_of(folvex_security, fixture::simple_pdf(1)), UNENCRYPTED);
    // An /Encrypt dictionary that no trailer names changes nothing.
    EXPECT_EQ(report_of(folvex_security, document("", {""}, {{10, "<</Filter/Standard/P -4>>"}})),
              UNENCRYPTED);
}

std::string
encrypted_result(const char* method, const char* key_length, const char* perms)
{
    return std::string(R"({"encrypted":true,"method":)") + method + R"(,"key_length":)" +
           key_length + R"(,"permissions":)" + perms + "}";
}

TEST(SecurityReport, EncryptDictionaries)
{
    constexpr const char* ALL = R"({"print":true,"modify":true,"copy":true,"annotate":true})";
    struct sec_case {
        const char* what;
        std::string encrypt; // object 10, or "" for none
        std::string trailer;
        std::string want;
    };
    const sec_case cases[] = {
        {"standard handler", "<</Filter/Standard/V 2/R 3/Length 128/P -3904>>", "/Encrypt 10 0 R",
         encrypted_result(R"("Standard")", "128",
                          R"({"print":false,"modify":false,"copy":false,"annotate":false})")},
        {"P -44", "<</Filter/Standard/Length 40/P -44>>", "/Encrypt 10 0 R",
         encrypted_result(R"("Standard")", "40",
                          R"({"print":true,"modify":false,"copy":true,"annotate":false})")},
        {"P -1", "<</Filter/Standard/Length 40/P -1>>", "/Encrypt 10 0 R",
         encrypted_result(R"("Standard")", "40", ALL)},
        {"P -3900", "<</Filter/Standard/Length 40/P -3900>>", "/Encrypt 10 0 R",
         encrypted_result(R"("Standard")", "40",
                          R"({"print":true,"modify":false,"copy":false,"annotate":false})")},
        {"no Length", "<</Filter/Standard/P -1>>", "/Encrypt 10 0 R",
         encrypted_result(R"("Standard")", "-1", ALL)},
        {"no P, Perms is another key", "<</Filter/Standard/Length 256/Perms<00>>>",
         "/Encrypt 10 0 R", encrypted_result(R"("Standard")", "256", ALL)},
        {"P without digits", "<</Filter/Standard/Length 256/P/X>>", "/Encrypt 10 0 R",
         encrypted_result(R"("Standard")", "256", ALL)},
        {"crypt filter length first, in bytes",
         "<</Filter/Standard/CF<</StdCF<</CFM/AESV2/Length 16>>>>/Length 128/P -3904>>",
         "/Encrypt 10 0 R",
         encrypted_result(R"("Standard")", "128",
                          R"({"print":false,"modify":false,"copy":false,)"
                          R"("annotate":false})")},
        {"AES-256 crypt filter in bytes",
         "<</Filter/Standard/V 5/R 6/CF<</StdCF<</CFM/AESV3/Length 32>>>>/P -1>>",
         "/Encrypt 10 0 R", encrypted_result(R"("Standard")", "256", ALL)},
        {"RC4-40 in bits", "<</Filter/Standard/V 1/R 2/Length 40/P -1>>", "/Encrypt 10 0 R",
         encrypted_result(R"("Standard")", "40", ALL)},
        {"filter not a name", "<</Filter(Standard)/Length 40/P -1>>", "/Encrypt 10 0 R",
         encrypted_result(R"("unknown")", "40", ALL)},
        {"inline encrypt dictionary", "", "/Encrypt<</Filter/Standard/P -4>>",
         encrypted_result(R"("unknown")", "0", ALL)},
        {"missing encrypt object", "", "/Encrypt 40 0 R",
         encrypted_result(R"("unknown")", "0", ALL)},
        {"long handler name cut to 63 bytes",
         "<</Filter/" + std::string(70, 'H') + "/Length 40/P -1>>", "/Encrypt 10 0 R",
         encrypted_result(("\"" + std::string(63, 'H') + "\"").c_str(), "40", ALL)},
    };
    for (const sec_case& c : cases) {
        SCOPED_TRACE(c.what);
        report_fixture::object_list objects;
        if (!c.encrypt.empty()) {
            objects.emplace_back(10, c.encrypt);
        }
        EXPECT_EQ(report_of(folvex_security, document("", {""}, objects, c.trailer)), c.want);
    }
}

} // namespace
