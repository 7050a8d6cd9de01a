#pragma once
#include "support/TempFolder.h"

using TempDir = velor_test::TTempFolder;
