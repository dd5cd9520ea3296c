// Collects the URLs QDesktopServices would open; a header so that moc's output is compiled apart.
#pragma once

#include <QObject>
#include <QUrl>
#include <vector>

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls.push_back(url); }
};
