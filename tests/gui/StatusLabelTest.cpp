// A status line reads as its text, says what kind of line it is in its description, and
// announces each change once, clearing included; an empty line reads its kind.
#include <gtest/gtest.h>

#include <QAccessible>

#include "gui/TStatusLabel.h"
#include "support/AccessibilityRecorder.h"

namespace {

TEST(StatusLabel, ReadsItsTextAndAnnouncesEachChangeOnce) {
  velor_test::AccessibilityRecorder recorder;
  TStatusLabel label("Result", "resultText");
  label.show();
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&label);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Result") << "an empty line says what it is for";
  EXPECT_EQ(accessible->text(QAccessible::Description), "Result");

  const struct {
    const char* text;
    const char* read;  // what a screen reader gets as the name afterwards
    int events;        // NameChanged events sent by the change
  } steps[] = {
      {"Transferred (exit code 0)", "Transferred (exit code 0)", 1},
      {"Transferred (exit code 0)", "Transferred (exit code 0)", 0},              // the same again: nothing
      {"ERROR: <no answer>\nExit code 4", "ERROR: <no answer>\nExit code 4", 1},  // plain text, as it is
      {"", "Result", 1},
      {"", "Result", 0},
      {"Finished", "Finished", 1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text);
    recorder.Clear();
    label.vSetStatus(step.text);
    EXPECT_EQ(label.text(), step.text);
    EXPECT_EQ(accessible->text(QAccessible::Name), step.read);
    EXPECT_EQ(accessible->text(QAccessible::Description), "Result") << "the kind stays the description";
    const QStringList announced = recorder.Names(&label);
    ASSERT_EQ(announced.size(), step.events) << announced.join(" | ").toStdString();
    if (step.events > 0) {
      EXPECT_EQ(announced.back(), step.read);
    }
  }
}

}  // namespace
