/*
 * Gives the batch its constructor and destructor, both defaulted out of line.
 */
#include "mediadata2/ConversionBatch.h"

CConversionBatch::CConversionBatch() = default;

CConversionBatch::~CConversionBatch() = default;
