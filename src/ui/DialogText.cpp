/*
 * Reads edit-field text for the dialogs: labels that never parse markup, signed decimals that
 * saturate instead of wrapping, and trimmed UTF-8 for records.
 */
#include "ui/DialogText.h"

#include "base/AsciiText.h"
#include "settings/AccountValidation.h"

#include <QLabel>

#include <limits>

QLabel* PlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

std::int64_t ReadNumber(const QString& text)
{
    const QString number = text.trimmed();
    qsizetype at = 0;
    bool negative = false;
    if (at < number.size() && (number[at] == u'-' || number[at] == u'+')) {
        negative = number[at] == u'-';
        ++at;
    }
    // Blank text or a sign alone reads as 0.
    if (at == number.size())
        return 0;
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    for (; at < number.size(); ++at) {
        // Any decimal digit counts by its value: an input method in
        // full-width mode types U+FF10..U+FF19 for 0..9.
        const QChar c = number[at];
        const int digit = c.isDigit() ? c.digitValue() : -1;
        if (digit < 0 || digit > 9)
            return 0;
        // Saturates when value * 10 + digit would pass the limit, and stays there;
        // "-99999999999999999999" gives -9223372036854775807.
        value = value > (kLimit - digit) / 10 ? kLimit : value * 10 + digit;
    }
    return negative ? -value : value;
}

std::string TrimmedText(const QString& text)
{
    return TrimWhiteSpace(text.toStdString());
}
