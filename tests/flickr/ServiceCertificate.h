// The HTTPS fake service's certificate, and trust in it for one test.
#pragma once

#include "FakeFlickrService.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

// The HTTPS service's certificate (for 127.0.0.1) and its key; false when
// they cannot be read.
inline bool loadServiceCertificate(QSslCertificate &certificate, QSslKey &key)
{
    QFile certificateFile(QStringLiteral(AMPLIRO_TEST_DATA_DIR "/flickr/service-cert.pem"));
    QFile keyFile(QStringLiteral(AMPLIRO_TEST_DATA_DIR "/flickr/service-key.pem"));
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    certificate = QSslCertificate(&certificateFile, QSsl::Pem);
    key = QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem);
    return !certificate.isNull() && !key.isNull();
}

// The fake service listening over HTTPS with the service's certificate,
// which is given back for tests that trust it; false when that cannot be.
inline bool listenOverHttps(FakeFlickrService &service, QSslCertificate &certificate)
{
    QSslKey key;
    return loadServiceCertificate(certificate, key) && service.listenTls(certificate, key);
}

// A certificate trusted by this process alone, for as long as this lives.
struct TrustedForTheTest
{
    explicit TrustedForTheTest(const QSslCertificate &certificate)
    {
        QSslConfiguration trusting = saved;
        trusting.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~TrustedForTheTest() { QSslConfiguration::setDefaultConfiguration(saved); }
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
};
