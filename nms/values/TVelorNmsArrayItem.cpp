/*
 * A default array element holds two zero bytes.
 */
#include "nms/values/TVelorNmsArrayItem.h"

TVelorNmsArrayItem::TVelorNmsArrayItem() : _vstr_data(static_cast<Uint16>(0)) {}
