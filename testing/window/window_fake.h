// The in-memory window system that window_test::UseFakeWindowSystem chooses (window_fake.cpp).
#pragma once

#include <memory>

#include "platform/window/window_backend.h"

namespace window_fake {

std::unique_ptr<window_internal::WindowSystem> MakeFakeWindowSystem();

}  // namespace window_fake
