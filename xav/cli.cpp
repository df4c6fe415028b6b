#include "xav/cli.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "platform/console.h"
#include "player/json_text.h"
#include "xav/commands.h"

#ifndef FLIPR_VERSION
#define FLIPR_VERSION "?"
#endif

namespace flipr::xav {
namespace {

constexpr const char* kDescription =
    "xav - look at, check and play XAV animation files built by flipr, and prepare the pictures\n"
    "they are built from.\n"
    "An XAV file holds only the changes from picture to picture; give the first picture\n"
    "(--first, or the first of the PICTUREs) and xav plays the file from it.";

constexpr const char* kFooter =
    "\nExamples:\n"
    "  xav info walk.xav                      what the file holds, frame by frame\n"
    "  xav check walk.xav walk01.clp+8        plays the file along the pictures it came from\n"
    "  xav render walk.xav --first walk01.clp -o walk.gif\n"
    "  xav render walk.xav --first walk01.clp -o walk.html\n"
    "  xav render walk.xav --first walk01.clp -o walk.flc\n"
    "  xav pictures 'f*.gif'                  what a build of these pictures would meet\n"
    "  xav prepare shot*.png -o frames/f%03d.gif   any frames to pictures with one colour table\n"
    "\nExit codes: 0 all is well, 1 a failure or problems found (on standard error), 2 usage errors.\n"
    "Run 'xav COMMAND --help' for a command's options.";

// Usage lines that give the whole command: "xav render [OPTIONS] FILE".
class XavFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App* app, std::string name) const override {
        if (app->get_parent() != nullptr && name.rfind("xav ", 0) != 0) name = "xav " + name;
        return CLI::Formatter::make_usage(app, name);
    }
};

// The help of the command the error belongs to, so the usage shown is the
// one that was meant.
const CLI::App* failingApp(const CLI::App& app) {
    for (const CLI::App* sub : app.get_subcommands())
        if (sub->parsed()) return sub;
    return &app;
}

}  // namespace

void complain(const std::string& text) { std::cerr << "xav: " << player::shownName(text) << '\n'; }

namespace {

// Each command and its options, in the order the help lists them.
CLI::App* addInfo(CLI::App& app, InfoOptions& info) {
    CLI::App* command = app.add_subcommand(
        "info", "Show the header, one line per frame (rectangle, code length, position), totals and alignment");
    command->add_option("FILE", info.file, "The XAV file")->required()->type_name("");
    command->add_flag("--json", info.json, "Print one JSON object instead of the table");
    command
        ->add_option("--first", info.first,
                     "The first picture: its height turns the directory's rows into y from the top")
        ->type_name("PICTURE");
    command->footer(
        "\nWithout --first, rectangles give their bottom row counted up from the picture's bottom line,\n"
        "as the file stores them.");
    return command;
}

CLI::App* addCheck(CLI::App& app, CheckOptions& check) {
    CLI::App* command =
        app.add_subcommand("check",
                           "Check every structural rule of the file; with pictures, play it and compare each state");
    command->add_option("FILE", check.file, "The XAV file")->required()->type_name("");
    command->add_flag("--xor", check.xorFrames,
                      "The file was built with /x: apply frames by XOR, and also play back from the last state");
    command
        ->add_option("PICTURE", check.pictures,
                     "The pictures the file was built from, first one included, named as for flipr:\n"
                     "patterns ('f*.gif'), numbered sequences (f01.gif+9), .pic added to names without a dot;\n"
                     "a leading /2 picks pictures as flipr /2 does")
        ->type_name("");
    command->footer(
        "\nOne line per problem on standard error: the frame and what is wrong; for a picture that\n"
        "differs, the first differing pixel (x, y from the top-left) and both colour numbers. A failing\n"
        "check ends with a line that sums up, and what to try (--xor, /2) when it can tell.");
    return command;
}

CLI::App* addRender(CLI::App& app, RenderOptions& render) {
    CLI::App* command =
        app.add_subcommand("render",
                           "Write the animation as an animated GIF, PNG pictures, a self-contained web page\n"
                           "or a FLIC animation (FLC, FLI)");
    command->add_option("FILE", render.file, "The XAV file")->required()->type_name("");
    command
        ->add_option("PICTURE", render.pictures,
                     "Optional: the pictures the file was built from, named as for check; render then\n"
                     "warns when the file does not play them (and why), and --first may be left out")
        ->type_name("");
    command->add_option("--first", render.first, "The first picture the file plays from (default: the first PICTURE)")
        ->type_name("PICTURE");
    command
        ->add_option("-o,--output", render.out,
                     "OUT.gif, .png, .html, .flc or .fli; a PNG sequence needs a number field: frames/%03d.png")
        ->required()
        ->type_name("OUT");
    command->add_flag("--xor", render.xorFrames, "The file was built with /x: apply frames by XOR");
    CLI::Option* reverse = command->add_flag("--reverse", render.reverse, "States from the last to the first");
    CLI::Option* pingpong =
        command->add_flag("--pingpong", render.pingpong, "States to the last and back (0 ... F ... 1)");
    reverse->excludes(pingpong);
    CLI::Option* frame =
        command->add_option("--frame", render.frame, "Only state K (0 is the first picture)")->type_name("K");
    frame->excludes(reverse)->excludes(pingpong);
    command->add_option("--delay", render.delayMs, "Milliseconds per frame, 0 to 655350 (default 100)")
        ->check(CLI::Range(0u, 655350u).description(""))
        ->type_name("MS");
    command->add_option("--loop", render.loop, "GIF: times the animation plays, up to 65536; 0 (default) loops forever")
        ->check(CLI::Range(0u, 65536u).description(""))
        ->type_name("N");
    command->add_option("--scale", render.scale, "Enlarge pixels N times, 1 to 64 (GIF, PNG, FLIC)")
        ->check(CLI::Range(1u, 64u).description(""))
        ->type_name("N");
    command->add_option("--palette", render.palette, "Take the colour table of this picture instead")
        ->type_name("PICTURE");
    command->add_flag("--boxes", render.boxes, "Outline each frame's changed rectangle (GIF, PNG, FLIC)");
    command->add_flag("--force", render.force, "Replace existing files that xav did not write");
    command->footer(
        "\nThe output's ending picks its kind. GIF: the first image is the whole first picture, each\n"
        "later one only the frame's changed rectangle. PNG: indexed, pixel values are the colour\n"
        "numbers; without --frame every state is written, numbered from 0 in the order rendered.\n"
        "HTML: one page that plays the file, with nothing fetched. FLC: the first state whole, each\n"
        "later state as the lines that changed, and a ring frame back to the first for players that\n"
        "loop; FLI: the same for 320x200 pictures, colours kept in 64 levels.\n"
        "True colour (8 bits x 3 or 4 planes): PNG and HTML show it as it is, GIF and FLIC through\n"
        "one colour table for the whole animation.\n"
        "Files that xav writes carry a mark; an existing file without it (a picture of yours) is\n"
        "replaced only with --force. Missing folders of the output are made. Prints what it wrote.");
    return command;
}

CLI::App* addPictures(CLI::App& app, std::vector<std::string>& pictureArguments) {
    CLI::App* command =
        app.add_subcommand("pictures",
                           "Before a build: list the pictures flipr would read and flag what would go wrong");
    command
        ->add_option("ARG", pictureArguments,
                     "An optional /2 first, then picture names, patterns and numbered sequences as for flipr")
        ->required()
        ->type_name("");
    command->footer(
        "\nFlags missing or unreadable files, pictures of another size, depth or colour table than\n"
        "the first, names whose order looks wrong (frame10 before frame2), and a run too large for\n"
        "memory without /s.");
    return command;
}

CLI::App* addPrepare(CLI::App& app, PrepareOptions& prepare) {
    CLI::App* command = app.add_subcommand(
        "prepare", "Turn any frames (PNG, JPEG, GIF, animated GIF, PCX, ...) into pictures with one colour table");
    command
        ->add_option("INPUT", prepare.inputs,
                     "The frames, in order: PNG, JPEG, GIF (an animated GIF gives each of its images),\n"
                     "and what flipr reads (PCX, also 8 bits x 3 or 4 planes; PIC; BSAVE; clip)")
        ->required()
        ->type_name("");
    command
        ->add_option("-o,--output", prepare.out,
                     "The pictures: a name with a number field, frames/f%03d.gif or frames/f%03d.pcx;\n"
                     "the folder is made when missing")
        ->required()
        ->type_name("PATTERN");
    command->add_option("--start", prepare.start, "The first picture's number (default 1)")->type_name("N");
    command
        ->add_option("--colors,--colours", prepare.colours,
                     "At most N colours in the table: 1 to 256 (default 256; 16 with --planar)")
        ->check(CLI::Range(1u, 256u).description(""))
        ->type_name("N");
    command
        ->add_option("--palette", prepare.palette,
                     "A fixed table, in its order: the table of a GIF, PCX or PNG picture, a GIMP .gpl or\n"
                     "JASC .pal file; or default (the readers' 256), ega (16 colours, 4-plane PCX) or cga\n"
                     "(4 colours, 2-bit PCX)")
        ->type_name("FILE");
    command->add_flag("--planar", prepare.planar, "PCX of 1 bit x 4 planes, for 16-colour displays");
    command
        ->add_option("--dither", prepare.dither,
                     "none (default), ordered (an 8x8 pattern fixed to the picture), or diffuse (error\n"
                     "diffusion on the pixels that changed since the frame before)")
        ->type_name("MODE");
    command->add_option("--size", prepare.size, "Bring every frame to W x H pixels, as in 320x200")->type_name("WxH");
    command
        ->add_option("--fit", prepare.fit,
                     "With --size: scale (default, stretch to the size), crop (keep the shape, fill the\n"
                     "size, cut the middle out) or pad (keep the shape, fit inside, fill with the background)")
        ->type_name("HOW");
    command
        ->add_option("--filter", prepare.filter,
                     "With --size: area (average; the default when shrinking) or nearest (the default when\n"
                     "enlarging, keeps pixel art crisp)")
        ->type_name("KIND");
    command
        ->add_option("--background", prepare.background,
                     "The colour transparent pixels take, RRGGBB in hex (default 000000, black)")
        ->type_name("RRGGBB");
    command->add_flag("--force", prepare.force, "Replace existing files that xav did not write");
    command->footer(
        "\nThe colour table is made in one of three ways, named in the summary: lossless when all\n"
        "frames together use at most N colours (every pixel keeps its colour); fixed with --palette\n"
        "(each pixel gets its nearest colour); otherwise adaptive (our own quantiser over the colours\n"
        "of all frames). Frames must share the first one's size unless --size is given. Nothing is\n"
        "written unless every picture is; an existing file is replaced only when xav wrote it.\n"
        "The summary ends with the flipr command line that builds the pictures.\n"
        "\nExample:\n"
        "  xav prepare shot*.png -o frames/f%03d.gif --size 320x200\n"
        "  flipr anim frames/f001.gif+40");
    return command;
}

// A first word that is neither a command nor an option of xav's own is
// named, with the help; true when it was.
bool refusedFirstWord(const CLI::App& app, int argc, char** argv) {
    // CLI11 would call a lone unknown word a missing command; name it instead.
    const auto isCommand = [&](const char* word) {
        for (const CLI::App* sub : app.get_subcommands({}))
            if (sub->get_name() == word) return true;
        return false;
    };
    if (argc >= 2 && argv[1][0] != '-' && !isCommand(argv[1])) {
        std::cerr << "xav: unknown command '" << player::shownName(argv[1])
                  << "': the commands are info, check, render, pictures and prepare\n\n"
                  << app.help();
        return true;
    }
    // Likewise an unknown option before any command.
    if (argc >= 2 && argv[1][0] == '-' && app.get_option_no_throw(argv[1]) == nullptr) {
        std::cerr << "xav: unknown option '" << player::shownName(argv[1])
                  << "': give a command first (info, check, render, pictures or prepare)\n\n"
                  << app.help();
        return true;
    }
    return false;
}

// Parses the command line; false, with the exit code, when it asked for
// help or the version, or is wrong (the reason and the command's help).
bool parseLine(CLI::App& app, int argc, char** argv, int& code) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            // --help and --version.
            app.exit(e, std::cout, std::cerr);
            code = kExitOk;
            return false;
        }
        std::cerr << "xav: " << player::shownName(e.what()) << "\n\n" << failingApp(app)->help();
        code = kExitUsage;
        return false;
    }
    return true;
}

// The render command's run, told which options were given on the line.
int runRenderAsGiven(const CLI::App& command, RenderOptions& render) {
    for (const char* name :
         {"--reverse", "--pingpong", "--frame", "--delay", "--loop", "--scale", "--palette", "--boxes"})
        if (command.count(name) != 0) render.given.emplace_back(name);
    render.haveFrame = command.count("--frame") != 0;
    return runRender(render);
}

int runCommand(int argc, char** argv) {
    CLI::App app{kDescription, "xav"};
    app.footer(kFooter);
    app.set_version_flag("--version", std::string("xav, the companion of FLIPR ") + FLIPR_VERSION,
                         "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.require_subcommand(1);
    app.fallthrough(false);
    app.formatter(std::make_shared<XavFormatter>());

    InfoOptions info;
    CheckOptions check;
    RenderOptions render;
    std::vector<std::string> pictureArguments;
    PrepareOptions prepare;
    const CLI::App* infoCmd = addInfo(app, info);
    const CLI::App* checkCmd = addCheck(app, check);
    const CLI::App* renderCmd = addRender(app, render);
    const CLI::App* picturesCmd = addPictures(app, pictureArguments);
    const CLI::App* prepareCmd = addPrepare(app, prepare);

    if (refusedFirstWord(app, argc, argv)) return kExitUsage;
    int code = kExitOk;
    if (!parseLine(app, argc, argv, code)) return code;

    if (infoCmd->parsed()) return runInfo(info);
    if (checkCmd->parsed()) return runCheck(check);
    if (picturesCmd->parsed()) return runPictures(pictureArguments);
    if (prepareCmd->parsed()) return runPrepare(prepare);
    return runRenderAsGiven(*renderCmd, render);
}

}  // namespace

int runXav(int argc, char** argv) {
    // The modelled machine's own reports go to standard error, never into
    // the command's output.
    setStandardOutputFd(2);
    const int code = runCommand(argc, argv);
    // A listing that never reached its reader (a full disk, a closed
    // standard output) is a failure, not a success.
    std::cout.flush();
    if (!std::cout) {
        complain("cannot write to standard output");
        return kExitProblems;
    }
    return code;
}

}  // namespace flipr::xav
