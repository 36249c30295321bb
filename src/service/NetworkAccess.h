#pragma once

class QNetworkAccessManager;

namespace Network {
// The application's one QNetworkAccessManager. It is made on first use on the user-interface thread and
// belongs to the application object, so it goes away with it and never outlives the event loop.
QNetworkAccessManager &manager();
} // namespace Network
