#pragma once

#include <QString>
#include <QStringList>

// Addresses and programs that differ between installations. Each has a
// compiled-in default (set when the program is built) that an environment
// variable of the same name overrides, e.g. NORAVEL_UPDATE_HOST=127.0.0.1:8080.
namespace Settings {

QString webHost();      // NORAVEL_WEB_HOST: the maker's web site
QString shopHost();     // NORAVEL_SHOP_HOST: the maker's shop site
QString channel();      // NORAVEL_CHANNEL: the maker's messaging channel, host/handle
QString channelHandle(); // the handle part of channel(), shown to the operator ("@handle")
QString updateHost();   // NORAVEL_UPDATE_HOST: the update server (host or host:port)
QString email();        // NORAVEL_EMAIL: the maker's e-mail address
// The about window's credits: the author's name, profession and workplace
// as one line, and the author's telephone number.
QString author();       // NORAVEL_AUTHOR
QString phone();        // NORAVEL_PHONE
// The minisign public key that signs setup programs (base64 line). Only the
// build sets it (CMake NORAVEL_PUBLISHER_KEY); no environment variable does.
QString publisherKey();

// NORAVEL_CALCULATOR names the calculator program; without it the first of
// calculatorCandidates() found on the PATH is used.
QString calculator();
QStringList calculatorCandidates();

// The major and minor version of this release.
int versionMajor();
int versionMinor();

} // namespace Settings
