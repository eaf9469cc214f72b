/*
 * Both boxes go through Show, which hands kind, caption and text to an installed interceptor or
 * else runs a modal QMessageBox over the active window. The caption and the interceptor sit in
 * function-local statics that every call shares, so SetApplicationTitle and SetInterceptor take
 * effect for all later boxes. InstallErrorBox routes errors that leave event handlers into
 * ShowError.
 */
#include "app/message_box.h"

#include <QApplication>
#include <QMessageBox>

#include "app/strings.h"
#include "platform/error_sink.h"

namespace zelvo {
namespace {

QString& Title() {
    static QString T = str::Q(str::ProductTitle);
    return T;
}

TMessageBoxes::TInterceptor& Interceptor() {
    static TMessageBoxes::TInterceptor I;
    return I;
}

void Show(TBoxKind Kind, const QString& Text) {
    if (Interceptor()) {
        Interceptor()(Kind, Title(), Text);
        return;
    }
    // Only a real box converts carriage returns through DisplayText; the interceptor receives the
    // text unchanged.
    QMessageBox Box(Kind == TBoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon, Title(),
                    TMessageBoxes::DisplayText(Text), QMessageBox::Ok, QApplication::activeWindow());
    Box.exec();
}

} // namespace

void TMessageBoxes::ShowMessage(const QString& Text) { Show(TBoxKind::Message, Text); }

void TMessageBoxes::ShowError(const QString& Text) { Show(TBoxKind::Error, ErrorText(Text)); }

QString TMessageBoxes::ErrorText(const QString& Message) {
    // "Disk full" becomes "Disk full.", while "Disk full." is returned unchanged.
    if (Message.endsWith(QLatin1Char('.')))
        return Message;
    return Message + QLatin1Char('.');
}

QString TMessageBoxes::DisplayText(const QString& Text) {
    QString Shown = Text;
    Shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return Shown;
}

QString TMessageBoxes::ApplicationTitle() { return Title(); }
void TMessageBoxes::SetApplicationTitle(const QString& T) { Title() = T; }
void TMessageBoxes::SetInterceptor(TInterceptor I) { Interceptor() = std::move(I); }

void InstallErrorBox() {
    SetUnhandledErrorHandler(
        [](const std::string& Message) { TMessageBoxes::ShowError(QString::fromStdString(Message)); });
}

} // namespace zelvo
