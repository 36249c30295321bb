#include "TestPki.h"

#include "TlsFiles.h"

#include <stdexcept>

TestPki::TestPki()
{
    if (!m_dir.isValid())
        return;
    try {
        const devserver::TlsFiles files =
            devserver::TlsFiles::ensure(m_dir.path(), QStringLiteral("127.0.0.1"));
        m_caFile = files.caFile;
        m_certFile = files.certFile;
        m_keyFile = files.keyFile;
        m_valid = true;
    } catch (const std::runtime_error &) {
        // valid() stays false; the test that needs the files fails on it with its own words.
    }
}
