// HELD_RUN on POSIX: a LIVE_RUN on pipes.
#include "held_run.h"

#include "live_run.h"

struct HELD_RUN::IMPL {
  LIVE_RUN run;
  IMPL(const std::string& program, const std::string& dir, const std::vector<std::string>& args,
       const LIVE_OPTIONS& options)
      : run(program, dir, args, options) {}
};

namespace {

LIVE_OPTIONS piped_with(const std::vector<std::string>& env) {
  LIVE_OPTIONS options;
  // On pipes the input and output are separate descriptors, so closing the input leaves the output
  // readable.
  options.piped = true;
  options.env = env;
  return options;
}

}  // namespace

HELD_RUN::HELD_RUN(const std::string& program, const std::string& dir,
                   const std::vector<std::string>& args, const std::vector<std::string>& env)
    : impl_(std::make_unique<IMPL>(program, dir, args, piped_with(env))) {}

// Defined here, where IMPL is complete, as unique_ptr needs to delete it; LIVE_RUN then kills and
// reaps a run still going.
HELD_RUN::~HELD_RUN() = default;

bool HELD_RUN::wait_for(const std::string& text) { return impl_->run.wait_for(text); }

int HELD_RUN::finish(const std::string& keys) {
  // The keys go first, since nothing can be typed once the input is closed.
  if (!keys.empty()) impl_->run.type(keys);
  impl_->run.close_input();
  return impl_->run.finish();
}

std::string HELD_RUN::output() const { return impl_->run.output(); }
