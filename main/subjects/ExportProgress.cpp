/*
 * Shows an export's progress in an application-modal dialog. The exporter's progress callback
 * calls advance() at each step; it updates the labels and the bar, runs pending window events, and
 * returns whether to go on. The cancel button, Esc and the close box only set m_cancelled, so the
 * next advance() returns false. The dialog never closes itself: the caller hides it when the
 * export returns.
 */
#include "ExportProgress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "Controls.h"
#include "DirectoryText.h"
#include "Fonts.h"
#include "Skin.h"
#include "Twips.h"
#include "export/ExportText.h"

namespace {

// The bar counts in thousandths: the rows could pass what an int holds.
constexpr int Steps = 1000;

// Right-aligned label in the dialog's text font, placed in twips.
QLabel *textLabel(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(Fonts::font(QStringLiteral("B Nazanin"), 12, false));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tw::place(label, left, top, width, height);
    return label;
}

} // namespace

ExportProgress::ExportProgress(QWidget *owner, const QString &file, const Skin &skin)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ExportProgress"));
    setWindowTitle(DirectoryText::ExportProgressTitle());
    setWindowModality(Qt::ApplicationModal);
    setLayoutDirection(Qt::RightToLeft);
    tw::fixWindowSize(this, 5400, 2160);

    Label1 = textLabel(this, "Label1", 240, 120, 4920, 420);
    // The text is elided in the middle to the label's 4920 twips, so both the start of the name
    // and its extension stay visible. The full path is in the tooltip.
    Label1->setText(Label1->fontMetrics().elidedText(DirectoryText::ExportProgressText(QFileInfo(file).fileName()),
                                             Qt::ElideMiddle, tw::px(4920)));
    Label1->setToolTip(file);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, Steps);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    tw::place(ProgressBar1, 240, 600, 4920, 330);
    // Label2 (left 1800) and the cancel button (240 to 1305) share the same row without
    // overlapping.
    Label2 = textLabel(this, "Label2", 1800, 1080, 3360, 420);
    Label3 = textLabel(this, "Label3", 240, 1620, 4920, 420);
    // Hidden until the first step that reports an age that is no whole number.
    Label3->hide();
    Command1 = Controls::button(this, "Command1", DirectoryText::ExportCancel(), 240, 1050, 1065, 495,
                                QStringLiteral("B Nazanin"), 12);
    connect(Command1, &QPushButton::clicked, this, &ExportProgress::cancel);
    skin.applySkin(this);
}

bool ExportProgress::advance(const Export::Progress &progress)
{
    // Read as qint64 so the product at the bar's line cannot overflow an int.
    const qint64 done = progress.done, total = progress.total;
    Label2->setText(DirectoryText::ExportProgressCount(done, total));
    // Once shown, Label3 stays shown; a later step with zero leaves it in place.
    if (progress.agesNotWhole > 0) {
        Label3->setText(ExportText::AgesNotWhole(progress.agesNotWhole));
        Label3->show();
    }
    // Scaled to thousandths. For example, done 3 of total 7 gives 3000 / 7 = 428. A total of 0
    // gives 0, so there is never a division by zero.
    ProgressBar1->setValue(total > 0 ? int(done * Steps / total) : 0);
    // A click on cancel is handled inside this call, so the flag returned below already reflects
    // it.
    QCoreApplication::processEvents();
    return !m_cancelled;
}

void ExportProgress::cancel()
{
    m_cancelled = true;
    // Disabled so that one cancel is all the operator can ask; the export itself stops at its next
    // advance().
    Command1->setEnabled(false);
}

void ExportProgress::reject()
{
    // Overrides QDialog::reject, which would close the dialog; Esc only cancels, and the window
    // stays until the caller hides it.
    cancel();
}

void ExportProgress::closeEvent(QCloseEvent *event)
{
    // The window closes when the export has ended; until then closing it
    // asks for the cancel.
    cancel();
    // The close is refused; the window disappears only when the caller hides it after the export.
    event->ignore();
}
