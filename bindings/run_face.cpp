// o3avk.run: the tool's whole run in a station folder, in this process; its keywords as rows.

#include <cmath>

#include "keywords.hpp"
#include "output/signals.hpp"
#include "run/measurement_loop.hpp"
#include "run/run.hpp"

namespace o3avk::python {

namespace {

using Row = Keyword<run::RunOptions>;

// Built on the first call and kept for the life of the process. define_run takes the docstring
// from it and run_folder binds the arguments with it, so what help() says and what a call accepts
// come from the same rows.
const Face<run::RunOptions>& run_face() {
  static const Face<run::RunOptions> face(
      "run",
      {{"folder", nullptr, "the station folder (str, bytes or os.PathLike)",
        [](const py::object& given, run::RunOptions& into) { into.directory = path_of("folder", given); }}},
      {{{"netcdf", "None", "also write the netCDF product, a file name relative to the folder (the tool's --netcdf)",
         [](const py::object& given, run::RunOptions& into) {
           // None writes nothing, so the option keeps the value RunOptions starts with; path_of is
           // reached only with a real argument.
           if (!given.is_none()) into.netcdf = path_of("netcdf", given);
         }}},
       choice_keywords<run::RunOptions>(),
       {{"threads", "None", "as for Station.evaluate, a positive integer or None (the tool's --jobs)",
         [](const py::object& given, run::RunOptions& into) { into.jobs = threads_of(given); }, nullptr, false}},
       station_keywords<run::RunOptions>(),
       {{"wait", "None",
         "where another run holds the folder's lock, at most this many seconds to wait for it before OutputError "
         "(the tool's --wait); None waits as long as it takes",
         [](const py::object& given, run::RunOptions& into) {
           // Leaves wait_seconds at its initial value, the one that stands for waiting without a
           // limit.
           if (given.is_none()) return;
           // The type is checked before the cast, so that a str gives a TypeError naming the
           // keyword instead of pybind11's own cast error.
           if (!py::isinstance<py::int_>(given) && !py::isinstance<py::float_>(given))
             throw py::type_error("wait must be a number of seconds or None");
           into.wait_seconds = given.cast<double>();
           // The comparison is negated so that NaN, for which every ordering is false, is refused
           // along with negative numbers; isfinite adds infinity. So 0 and 2.5 pass, while -1, nan
           // and inf raise ValueError.
           if (!(into.wait_seconds >= 0) || !std::isfinite(into.wait_seconds))
             throw py::value_error("wait must be a number of seconds, 0 or more");
         },
         nullptr, false}}},
      "",
      "The tool's whole run in the station folder `folder`, in this process: reads\n"
      "every input, evaluates every measurement of the list and writes\n"
      "o3_avk_output.dat and o3_prof_output.dat, with `netcdf` also the netCDF\n"
      "product. The outputs are replaced together or not at all, exactly as the\n"
      "tool replaces them; a netcdf name for a file that this process has open (a\n"
      "Dataset opened on it and not yet closed) is refused with OutputError, as the\n"
      "tool refuses its standard output. Warnings and the progress echo go to the\n"
      "process's standard error and standard output, as the tool writes them. A\n"
      "process forked during a run does not hold the folder's lock. The product's\n"
      "history names this call and the keywords it was given that the outputs\n"
      "depend on.",
      R"(Raises SettingsRefused, InputError or OutputError (whatever fails while an
output is written or replaced, a full disk too) with the tool's messages,
where the tool exits with status 2 or 1 (InputError and OutputError are
OSErrors: FileNotFoundError, PermissionError and the like where they apply),
and ValueError with the tool's message for a netcdf name of a file the run
reads or writes (the tool's status 2); the earlier outputs then stay as they
were. A folder or netcdf name that holds a null byte, or that os.fsencode
cannot encode, raises ValueError before anything is read or written. The GIL
is released during the run; Ctrl-C ends it within a few hundredths of a
second with KeyboardInterrupt, the earlier outputs as they were and the
temporaries removed, and so does SIGTERM or SIGHUP left at its default.
)");
  return face;
}

void run_folder(const py::args& args, const py::kwargs& kwargs) {
  Taken<run::RunOptions> call = run_face().take(args, kwargs);
  run::RunOptions& options = call.arguments;
  options.command_line = call.history + " (Python module)";
  // Ctrl-C between pieces of the work ends the run there: its temporaries go, the earlier
  // outputs stay, and the KeyboardInterrupt the handler raised follows.
  options.interrupted = [] {
    // The run calls this while the GIL is released below, and PyErr_CheckSignals may run Python
    // handlers, so the lock is taken back for the check. A nonzero result means that a handler
    // raised, and its exception stays pending in the interpreter until run_folder throws it.
    const py::gil_scoped_acquire locked;
    return PyErr_CheckSignals() != 0;
  };
  // Carries the interruption out of the block: error_already_set fetches the pending Python
  // exception, which needs the GIL, and that is held again only once `unlocked` has been
  // destroyed.
  bool interrupted = false;
  {
    // Declared first so that it is destroyed last: the termination handling ends before the GIL
    // returns. Other exceptions of the run unwind through here too, so they reach the module's
    // translator with the GIL held.
    py::gil_scoped_release unlocked;
    const output::TerminationHandled terminations;
    try {
      run::run(options);
    } catch (const run::Interrupted&) {
      interrupted = true;
    }
  }
  if (interrupted) throw py::error_already_set();
}

}  // namespace

// run_folder takes bare args and kwargs, so pybind11 checks no names or types itself; Face::take
// does the binding.
void define_run(py::module_& m) { m.def("run", &run_folder, run_face().doc().c_str()); }

}  // namespace o3avk::python
