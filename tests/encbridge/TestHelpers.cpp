/*
 * Gives the encoder bridge's tests two kinds of help: looking at a finished file through ffprobe,
 * and filling a codec context before it is opened. ProbeStream runs its command through RunCommand
 * and turns the printed lines into a map. The Configure functions only write fields of a context
 * the caller owns.
 */
#include "TestHelpers.h"

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace encbridge_test {

std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    // No process was started, so there is no exit code; -1 stands for that.
    if (status) *status = -1;
    return out;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  int rc = pclose(pipe);
  // A command ended by a signal has no exit code either and also gives -1.
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::map<std::string, std::string> ProbeStream(const std::string& file, const char* type) {
  std::string out = RunCommand(std::string("ffprobe -v error -select_streams ") + type +
                               ":0 -show_entries stream=codec_name,nb_frames,duration,width,height,"
                               "sample_rate,channels -of default=nw=1 '" +
                               file + "'");
  std::map<std::string, std::string> fields;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first '=' only, so a value may hold more; lines without one are dropped, and a
    // failed probe gives an empty map.
    auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

void ConfigureVideo(EBCodecContext* c, int width, int height, double fps, bool globalHeader) {
  c->codec_type = EB_CODEC_TYPE_VIDEO;
  c->codec_id = EB_CODEC_ID_MPEG4;
  c->bit_rate = 1000000;
  c->bit_rate_tolerance = 1000;
  c->width = width;
  c->height = height;
  // The frame time in 1/90000 s, rounded to the nearest tick: 25 fps gives 3600, 29.97 gives 3003.
  c->time_base = EBRational{static_cast<int32_t>(90000 / fps + 0.5), 90000};
  c->gop_size = 12;
  c->sample_aspect_ratio = ff_av_d2q(1.0, 255);
  c->me_method = EB_ME_EPZS;
  c->qmin = 2;
  c->qmax = 31;
  // These limits are qmin and qmax times 118: 2 * 118 = 236 and 31 * 118 = 3658, so change them
  // together.
  c->lmin = 236;
  c->lmax = 3658;
  c->mb_lmin = 236;
  c->mb_lmax = 3658;
  c->max_qdiff = 3;
  c->qcompress = 0.5f;
  c->qblur = 0.5f;
  c->rc_eq = "tex^qComp";
  c->rc_qsquish = 0.0f;
  c->rc_max_rate = c->rc_min_rate = c->rc_buffer_size = 0;
  c->rc_initial_buffer_occupancy = 0;
  c->rc_buffer_aggressivity = 1.0f;
  c->rc_initial_cplx = 0.0f;
  c->i_quant_factor = -0.8f;
  c->i_quant_offset = 0.0f;
  c->b_quant_factor = 1.25f;
  c->b_quant_offset = 1.25f;
  c->intra_quant_bias = c->inter_quant_bias = EB_DEFAULT_QUANT_BIAS;
  c->intra_matrix = c->inter_matrix = nullptr;
  c->pre_me = 0;
  c->me_range = c->me_threshold = c->mb_threshold = 0;
  c->me_penalty_compensation = 256;
  c->intra_dc_precision = 0;
  c->scenechange_threshold = 0;
  c->frame_skip_threshold = c->frame_skip_factor = c->frame_skip_exp = 0;
  c->strict_std_compliance = 0;
  c->error_rate = 0;
  c->workaround_bugs = 1;
  c->thread_count = 1;
  c->pix_fmt = EB_PIX_FMT_YUV420P;
  // Only adds the flag; false does not clear one already set.
  if (globalHeader) c->flags |= EB_CODEC_FLAG_GLOBAL_HEADER;
}

void ConfigureAudio(EBCodecContext* c, int rate, int channels) {
  c->codec_type = EB_CODEC_TYPE_AUDIO;
  c->codec_id = EB_CODEC_ID_AAC;
  c->bit_rate = 96000;
  c->sample_rate = rate;
  c->channels = channels;
  c->strict_std_compliance = 0;
  c->thread_count = 1;
  c->time_base = EBRational{1, rate};
}

}  // namespace encbridge_test
