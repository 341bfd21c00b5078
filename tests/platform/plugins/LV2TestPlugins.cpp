#include "platform/plugins/LV2TestPlugins.h"

#include <QByteArray>
#include <QtGlobal>

namespace clipdeck::test {

void useTestPlugins() { qputenv("LV2_PATH", CLIPDECK_TEST_LV2_PATH); }

} // namespace clipdeck::test
