#pragma once

#include <QSpinBox>

// A number field with its up-down arrows. The arrows (and the wheel and the
// arrow keys) stay within the range; typing is free: any digits may stand in
// the field, so that the page that owns it can correct what was typed at
// once. EditChanged reports every change of the field's text, whether typed,
// stepped, or written by the program.
class CNumberSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit CNumberSpinBox(QWidget* parent = nullptr);

    QString EditText() const;
    void SetEditText(const QString& text);

signals:
    void EditChanged(const QString& text);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
    bool event(QEvent* event) override;
    void stepBy(int steps) override;

private:
    // Emits EditChanged when the text differs from what was last reported.
    void Announce();

    QString m_strAnnounced;
};
