#pragma once
// Turns Qt's accessibility on in a test process, as a screen reader on the desktop's bus
// does (the offscreen platform never does it by itself, and without it no widget sends an
// event), and records every event with what the interface read at that moment: the text a
// screen reader would have announced.
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAccessible>
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace velor_test {

class AccessibilityRecorder {
public:
  struct TdEvent {
    QObject* object;              ///< the widget, or null for an item of a view
    QAccessibleInterface* iface;  ///< the interface the event was sent for
    QAccessible::Event type;
    QString name;  ///< its name when the event was sent
  };

  AccessibilityRecorder() {
    Current() = this;
    _previous = QAccessible::installUpdateHandler(&Record);
    Platform()->setActive(true);
  }
  ~AccessibilityRecorder() {
    Platform()->setActive(false);
    QAccessible::installUpdateHandler(_previous);
    Current() = nullptr;
  }
  AccessibilityRecorder(const AccessibilityRecorder&) = delete;
  AccessibilityRecorder& operator=(const AccessibilityRecorder&) = delete;

  /// The names announced for `object` by events of `type`, oldest first.
  QStringList Names(const QObject* object, QAccessible::Event type = QAccessible::NameChanged) const {
    QStringList names;
    for (const TdEvent& event : events)
      if (event.object == object && event.type == type) names << event.name;
    return names;
  }
  void Clear() { events.clear(); }

  std::vector<TdEvent> events;

private:
  static QPlatformAccessibility* Platform() { return QGuiApplicationPrivate::platformIntegration()->accessibility(); }
  static AccessibilityRecorder*& Current() {
    static AccessibilityRecorder* current = nullptr;
    return current;
  }
  static void Record(QAccessibleEvent* event) {
    QAccessibleInterface* iface = event->accessibleInterface();
    if (Current())
      Current()->events.push_back(
          {event->object(), iface, event->type(), iface ? iface->text(QAccessible::Name) : QString()});
  }

  QAccessible::UpdateHandler _previous = nullptr;
};

}  // namespace velor_test
