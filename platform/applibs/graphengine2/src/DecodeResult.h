/*
 * What a decoder's Next answers: a sample, the end, or a failure.
 */
#pragma once

enum class EDecodeResult { Sample, End, Failed };
