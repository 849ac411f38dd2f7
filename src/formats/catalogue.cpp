#include "formats/formats.h"

void catalogue_init() {}
