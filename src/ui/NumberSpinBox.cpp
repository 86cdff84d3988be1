/*
 * Wraps QSpinBox so that any run of digits may be typed, and reports each change of the field's
 * text once through EditChanged, whatever caused it.
 */
#include "ui/NumberSpinBox.h"

#include "ui/DialogText.h"

#include <QLineEdit>

#include <limits>

CNumberSpinBox::CNumberSpinBox(QWidget* parent)
    : QSpinBox(parent)
{
    setGroupSeparatorShown(false);
    setAccelerated(true);
    // Starts from the text already in the field, so that text is not reported.
    m_strAnnounced = lineEdit()->text();
    connect(lineEdit(), &QLineEdit::textChanged, this, &CNumberSpinBox::Announce);
}

QString CNumberSpinBox::EditText() const
{
    return lineEdit()->text();
}

void CNumberSpinBox::SetEditText(const QString& text)
{
    lineEdit()->setText(text);
}

QValidator::State CNumberSpinBox::validate(QString& input, int&) const
{
    // Only digits pass and the range is not checked here. An empty field passes too, and a sign is
    // rejected.
    for (const QChar c : input) {
        if (!c.isDigit())
            return QValidator::Invalid;
    }
    return QValidator::Acceptable;
}

int CNumberSpinBox::valueFromText(const QString& text) const
{
    const std::int64_t value = ReadNumber(text);
    // Readings above int's range clamp to its maximum; for example, "9999999999" gives 2147483647.
    return value > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                   : static_cast<int>(value);
}

// The spin box rewrites its field itself, without telling, when it steps or
// settles its value (focus out, Enter); every such path runs inside an event.
bool CNumberSpinBox::event(QEvent* event)
{
    const bool handled = QSpinBox::event(event);
    Announce();
    return handled;
}

void CNumberSpinBox::stepBy(int steps)
{
    QSpinBox::stepBy(steps);
    Announce();
}

void CNumberSpinBox::Announce()
{
    const QString text = lineEdit()->text();
    if (text == m_strAnnounced)
        return;
    m_strAnnounced = text;
    emit EditChanged(text);
}
