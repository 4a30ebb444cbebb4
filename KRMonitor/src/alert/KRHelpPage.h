// The manager's online help.
//
// LocateHelpPage joins the localized "HELP_LINK" of the main bundle (the base
// address of the help pages) and a page name with one "/" and hands the
// address to the help opener, by default the desktop's URL handler
// (QDesktopServices). Tests and krprobe install their own opener to see the
// address instead. Results: 0; -43 when there is no base or no address can be
// made ("get help link failed", "get help URL failed"); -38 when the opener
// fails ("open help URL failed, URL = ..."). Main thread.
//
// RegistHelpBook: the help is a set of web pages, so there is no help book to
// register with a help system on Linux; it checks that the main bundle exists
// (the help link is one of its resources) and returns 0, or -50 without one.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

// Opens `url`; true when it was handed over.
using KRHelpOpener = std::function<bool(const QUrl& url)>;

// Installs an opener; an empty function restores the desktop's URL handler.
void KRSetHelpOpener(KRHelpOpener opener);

int LocateHelpPage(const QString& pageName);
// Opens any address (a web page, a mail address) through the same opener:
// true when it was handed over. The site links and the FAQ page use it.
bool KROpenURL(const QUrl& url);
int RegistHelpBook();
