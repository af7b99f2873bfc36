#include "qesclistl/rdmfld.h"
