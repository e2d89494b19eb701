// The commands of kvt that move files.
#pragma once

#include "options.h"

int do_put(const kvt_options &o);
int do_get(const kvt_options &o);
