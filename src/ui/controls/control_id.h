#pragma once
// Every control carries its dialog-template id, so that code and tests find controls by id.

#include <QVariant>
#include <QWidget>

namespace kvt {

inline constexpr const char* controlIdProperty = "controlId";

inline void setControlId(QWidget* w, int id) {
    w->setProperty(controlIdProperty, id);
}
inline int controlIdOf(const QWidget* w) {
    return w->property(controlIdProperty).toInt();
}

// The first child of root (root itself included) with the id, or null.
template <typename Widget = QWidget>
Widget* findControl(QWidget* root, int id) {
    if (root && controlIdOf(root) == id) return qobject_cast<Widget*>(root);
    for (Widget* w : root->findChildren<Widget*>())
        if (controlIdOf(w) == id) return w;
    return nullptr;
}

}  // namespace kvt
