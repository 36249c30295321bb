// Any bytes as the update site's control file "desk_agent.inf": reading gives a well-formed offer or a
// reason, and a signature verifies only over the one text the seed key signed.
#include "app/UpdateControl.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The public key of the seed corpus's signed control files (signed.inf, crlf_comments.inf), so that the
// fuzzer reaches the verification that succeeds.
constexpr char kSeedPublicKey[] = "v6OzksGHp1VFXZeE1+VbtxTpkhojNQzj0dprrhepKMM=";
constexpr char kSeedSignedText[] =
    "desk_agent.inf\n1.2.3.4\ndesk_"
    "agent\n5\n2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824\n";

void check(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    static const QByteArray publicKey = *UpdateControl::strictBase64(QString::fromLatin1(kSeedPublicKey));

    QString why;
    const std::optional<UpdateControl::Contents> control = UpdateControl::read(bytes, &why);
    if (!control) {
        check(!why.isEmpty());
    } else {
        const UpdateControl::Offer &offer = control->offer;
        check(UpdateControl::parseVersion(offer.version).has_value());
        check(!offer.file.isEmpty() && offer.size >= 0 && offer.sha256.size() == 64);
        check(control->signature.size() == 64);
        const QByteArray head = "desk_agent.inf\n" + offer.version.toLatin1() + '\n';
        const QByteArray tail = '\n' + offer.sha256.toLatin1() + '\n';
        check(control->signedText.startsWith(head) && control->signedText.endsWith(tail));
        if (UpdateControl::verifyEd25519(publicKey, control->signedText, control->signature))
            check(control->signedText == kSeedSignedText);
    }

    // The same bytes as a version and as a Base64 text, as the state file and the settings give them.
    const QString text = QString::fromLatin1(bytes);
    if (const auto version = UpdateControl::parseVersion(text))
        for (quint32 part : *version)
            check(part <= 65535);
    (void)UpdateControl::strictBase64(QString::fromUtf8(bytes));
    return 0;
}
