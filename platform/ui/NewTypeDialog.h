#pragma once
// The framework's choice of the kind of a new document window: a list of the document types by
// name, OK and Cancel. The chosen row is the type's index in the list given.
#include "platform/ui/Dialog.h"

#include <QStringList>

namespace platform::ui {

class NewTypeDialog : public Dialog {
    Q_OBJECT
public:
    enum : int { IDC_TYPES = 100 };

    explicit NewTypeDialog(QStringList typeNames, QWidget* parent = nullptr);
    static DialogTemplate Template();

    // The row chosen with OK (-1 before).
    int GetChoice() const { return m_choice; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    QStringList m_typeNames;
    int m_choice = -1;
};

} // namespace platform::ui
