// The deployment's own authority, checked beside the system's: which server chains it accepts.

#include "support/TestPki.h"

#include "service/TlsTrust.h"

#include <QSslCertificate>
#include <gtest/gtest.h>

namespace {

TEST(TlsTrust, AcceptsOnlyAChainOfTheAuthorityFileForTheNamedHost)
{
    TestPki pki;
    // Its authority carries the same subject name as the first one but another key, so the
    // "another authority" row can only be refused by checking the signature or key, not by
    // comparing names.
    TestPki other;
    ASSERT_TRUE(pki.valid() && other.valid());
    // The file holds the server certificate alone, so the authority has to come from caFile.
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(pki.certFile(), QSsl::Pem);
    ASSERT_EQ(chain.size(), 1);

    const struct
    {
        const char *name;
        QList<QSslCertificate> chain;
        QString host;
        QString caFile;
        bool accepted;
    } cases[] = {
        {"its authority, its host", chain, QStringLiteral("localhost"), pki.caFile(), true},
        {"another host", chain, QStringLiteral("orders.example"), pki.caFile(), false},
        {"another authority", chain, QStringLiteral("localhost"), other.caFile(), false},
        {"no chain", {}, QStringLiteral("localhost"), pki.caFile(), false},
        {"no authority file", chain, QStringLiteral("localhost"), QString(), false},
        {"a file that is no authority", chain, QStringLiteral("localhost"), pki.keyFile(), false},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the printed name tells which row
    // failed.
    for (const auto &c : cases)
        EXPECT_EQ(TlsTrust::verifiedByAuthorityFile(c.chain, c.host, c.caFile), c.accepted) << c.name;
}

} // namespace
