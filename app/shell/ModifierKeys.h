// Whether the Alt key (the old platform's Option key) is held down now; tests replace the query.
#pragma once

#include <functional>

bool IsOptionKeyDown();
// An empty query restores the keyboard's own state.
void SetOptionKeyQueryForTesting(std::function<bool()> query);
