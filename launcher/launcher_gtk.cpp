/*
 * Builds and runs the GTK launcher dialog over a LauncherModel, which holds the playlist, the
 * audio file, the lightWave path and the switches. refresh copies the model into the widgets while
 * the refreshing flag keeps the toggled and changed signals this raises from writing back. Signal
 * handlers and the public launcherView operations change the model first and refresh after.
 * createLauncherView builds the dialog and routes log lines and progress into it; showLauncherView
 * shows the optional splash, then the dialog, then initialises the model; runLauncher turns GTK's
 * loop until closed is set and then destroys the view. During Start, running is set and the window
 * is insensitive, the sinks pump events so output is drawn, and playback runs nested through
 * playNested.
 */
#include "launcher/launcher_gtk.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/status.h"
#include "launcher/launcher_art.h"
#include "launcher/launcher_start.h"

namespace mirvak {

// One per dialog, owned by the caller of createLauncherView and freed by destroyLauncherView;
// every handler reaches it through its user-data pointer.
struct LauncherView {
    LauncherModel model;
    LauncherViewOptions options;
    GtkWidget* window = nullptr;
    GtkWidget* add = nullptr;
    GtkWidget* remove = nullptr;
    GtkWidget* start = nullptr;
    GtkWidget* audioRemove = nullptr;
    GtkWidget* lightWaveRemove = nullptr;
    GtkWidget* playlistView = nullptr;
    // Its rows mirror model.lines() and are rebuilt wholesale by refreshList, so row indices are
    // the model's line indices.
    GtkListStore* playlistStore = nullptr;
    GtkWidget* audioLabel = nullptr;
    GtkWidget* lightWaveLabel = nullptr;
    GtkWidget* logView = nullptr;
    // Append-only during the view's life; rows arrive through logSinkLine.
    GtkListStore* logStore = nullptr;
    GtkWidget* resolution = nullptr;
    GtkWidget* fullScreen = nullptr;
    GtkWidget* bilinear = nullptr;
    GtkWidget* lighting = nullptr;
    GtkWidget* progress = nullptr;
    GdkPixbuf* icon = nullptr;
    // Counts the rows appended to logStore, so the last row's index is logLines - 1 without asking
    // the store.
    int logLines = 0;
    bool refreshing = false;  // controls being set from the model: their signals are not user actions
    bool running = false;     // Start is under way (loading or playing)
    // Set only by onDelete after the model has been closed; runLauncher's loop ends on it and
    // destroyLauncherView skips a second close.
    bool closed = false;
};

namespace {

constexpr int kIconSize = 64;

// ---- Pictures -------------------------------------------------------------------------

GdkPixbuf* makeIcon() {
    // The icon is drawn on an ARGB32 surface and then copied into a new pixbuf, so the surface can
    // be destroyed at once; the pixbuf is released in destroyLauncherView.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kIconSize, kIconSize);
    cairo_t* cr = cairo_create(surface);
    drawProgramIcon(cr, kIconSize);
    cairo_destroy(cr);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, kIconSize, kIconSize);
    cairo_surface_destroy(surface);
    return pixbuf;
}

gboolean drawSplash(GtkWidget* widget, cairo_t* cr, gpointer) {
    // The picture is drawn at the widget's allocated size rather than the requested 320 × 200;
    // returning TRUE stops other draw handlers.
    drawSplashPicture(cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    return TRUE;
}

// ---- Splash ------------------------------------------------------------------------------

struct SplashState {
    bool closed = false;
    // The timeout source id, reset to 0 once it has fired so showSplash does not remove a source
    // that is already gone.
    guint timer = 0;
};

gboolean splashTimeUp(gpointer data) {
    auto* s = static_cast<SplashState*>(data);
    // G_SOURCE_REMOVE removes the source on return, hence the id is cleared here.
    s->timer = 0;
    s->closed = true;
    return G_SOURCE_REMOVE;
}

gboolean splashClose(GtkWidget*, GdkEvent*, gpointer data) {
    // Returning TRUE keeps a delete event from destroying the splash; showSplash destroys it
    // itself after its loop ends.
    static_cast<SplashState*>(data)->closed = true;
    return TRUE;
}

// Shown before the launcher; returns when it has gone: after ms, or earlier on a
// click, a key or a close request.
void showSplash(GtkWindow* owner, GdkPixbuf* icon, int ms) {
    GtkWidget* splash = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(splash), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(splash), GDK_WINDOW_TYPE_HINT_SPLASHSCREEN);
    gtk_window_set_position(GTK_WINDOW(splash), GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(GTK_WINDOW(splash), FALSE);
    // Transient for the launcher window, which is not yet shown at this point.
    gtk_window_set_transient_for(GTK_WINDOW(splash), owner);
    gtk_window_set_title(GTK_WINDOW(splash), kProgramName);
    if (icon) gtk_window_set_icon(GTK_WINDOW(splash), icon);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* picture = gtk_drawing_area_new();
    gtk_widget_set_size_request(picture, kSplashPictureWidth, kSplashPictureHeight);
    g_signal_connect(picture, "draw", G_CALLBACK(drawSplash), nullptr);
    gtk_box_pack_start(GTK_BOX(box), picture, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), FALSE, FALSE, 0);
    GtkWidget* banner = gtk_label_new(bannerLine().c_str());
    gtk_widget_set_margin_top(banner, 3);
    gtk_widget_set_margin_bottom(banner, 3);
    gtk_box_pack_start(GTK_BOX(box), banner, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(splash), box);

    // State lives on this stack frame; that holds because the handlers only run inside the loop
    // below and the splash is destroyed before the function returns.
    SplashState state;
    gtk_widget_add_events(splash, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);
    g_signal_connect(splash, "button-press-event", G_CALLBACK(splashClose), &state);
    g_signal_connect(splash, "key-press-event", G_CALLBACK(splashClose), &state);
    g_signal_connect(splash, "delete-event", G_CALLBACK(splashClose), &state);
    gtk_widget_show_all(splash);
    // The loop below blocks in gtk_main_iteration until some event sets closed.
    state.timer = g_timeout_add(guint(ms), splashTimeUp, &state);
    while (!state.closed) gtk_main_iteration();
    // A splash closed by a click or key still has its timeout pending; removing it keeps
    // splashTimeUp from writing into the state after this frame ends.
    if (state.timer) g_source_remove(state.timer);
    gtk_widget_destroy(splash);
    // Lets the destroyed splash disappear before the launcher window is shown.
    pumpLauncherEvents();
}

// ---- Refresh from the model ----------------------------------------------------------------

void setField(GtkWidget* label, const std::string& text) {
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    // Fields are shortened at the left, so the tooltip carries the full text; an empty text
    // removes the tooltip.
    gtk_widget_set_tooltip_text(label, text.empty() ? nullptr : text.c_str());
}

void refreshList(LauncherView* v) {
    // Clearing the store also drops the current selection.
    gtk_list_store_clear(v->playlistStore);
    for (const std::string& line : v->model.lines()) {
        GtkTreeIter it;
        gtk_list_store_append(v->playlistStore, &it);
        gtk_list_store_set(v->playlistStore, &it, 0, line.c_str(), -1);
    }
}

void refresh(LauncherView* v) {
    // Every set_active below may fire a handler synchronously; the flag makes those handlers leave
    // the model alone.
    v->refreshing = true;
    const LauncherModel& m = v->model;
    const LauncherControls& c = m.controls();
    setField(v->audioLabel, m.audioField());
    setField(v->lightWaveLabel, m.lightWaveField());
    gtk_combo_box_set_active(GTK_COMBO_BOX(v->resolution), m.resolution());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v->fullScreen), m.fullScreen());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v->bilinear), m.bilinear());
    // Whether Bilinear is shown at all is decided by the model's controls, not only its state.
    gtk_widget_set_visible(v->bilinear, c.bilinearShown);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v->lighting), m.lighting());
    gtk_widget_set_sensitive(v->add, c.addEnabled);
    gtk_widget_set_sensitive(v->remove, c.removeEnabled);
    gtk_widget_set_sensitive(v->start, c.startEnabled);
    gtk_widget_set_sensitive(v->audioRemove, c.audioRemoveEnabled);
    gtk_widget_set_sensitive(v->lightWaveRemove, c.lightWaveRemoveEnabled);
    v->refreshing = false;
}

// ---- Log and progress sinks ---------------------------------------------------------------

void logSinkLine(const char* text, void* user) {
    // Each log line becomes one row and the view scrolls to it.
    auto* v = static_cast<LauncherView*>(user);
    GtkTreeIter it;
    gtk_list_store_append(v->logStore, &it);
    gtk_list_store_set(v->logStore, &it, 0, text, -1);
    ++v->logLines;
    // The new row is the last one, index logLines - 1, e.g. the third line scrolls to row 2.
    GtkTreePath* last = gtk_tree_path_new_from_indices(v->logLines - 1, -1);
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(v->logView), last, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(last);
    // While Start loads and plays, GTK's own loop is not turning: let the line be
    // drawn now. The dialog is insensitive then, so no action can re-enter.
    if (v->running) pumpLauncherEvents();
}

void progressSink(int percent, void* user) {
    auto* v = static_cast<LauncherView*>(user);
    // percent is mapped to GTK's 0 to 1 fraction: 40 becomes 0.4.
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(v->progress), percent / 100.0);
    if (v->running) pumpLauncherEvents();
}

// ---- Choosers ------------------------------------------------------------------------------

gboolean matchFilter(const GtkFileFilterInfo* info, gpointer patterns) {
    // A file without a display name never matches; otherwise the pattern text given to the filter
    // decides.
    return info->display_name && matchesFilterPatterns(info->display_name, static_cast<const char*>(patterns));
}

// An open-file chooser with the given filters (the first selected), starting in
// the stored folder when it names one; "" when cancelled.
std::string chooseFile(LauncherView* v, const char* title, std::span<const FileFilter> filters,
                       const std::string& storedFolder) {
    // Modal through gtk_dialog_run below; the launcher window stays the parent.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title, GTK_WINDOW(v->window), GTK_FILE_CHOOSER_ACTION_OPEN,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                                                    nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    for (std::size_t i = 0; i < filters.size(); ++i) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, filters[i].name);
        // The pattern text is handed over without a destroy notify, so it must outlive the
        // chooser.
        gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, matchFilter,
                                   const_cast<char*>(filters[i].patterns), nullptr);
        gtk_file_chooser_add_filter(chooser, filter);
        if (i == 0) gtk_file_chooser_set_filter(chooser, filter);
    }
    // chooserFolder picks between the stored folder and the data directory; an empty answer leaves
    // GTK's own starting folder.
    if (const std::string folder = chooserFolder(storedFolder, dataDirectory()); !folder.empty())
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    std::string chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // The filename can be null; when not, it belongs to the caller and is freed with g_free.
        if (char* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = name;
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

std::string chooseFolder(LauncherView* v) {
    GtkWidget* dialog = gtk_file_chooser_dialog_new(kLightWaveTitle, GTK_WINDOW(v->window),
                                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);  // file-system folders only
    // Starts in the folder the lightWave field currently names, when it resolves to one.
    if (const std::string folder = resolveStoredFolder(v->model.lightWaveField()); !folder.empty())
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    std::string chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = name;
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    return chosen;
}

// ---- Signal handlers -------------------------------------------------------------------------

LauncherView* viewOf(gpointer data) { return static_cast<LauncherView*>(data); }

void onAdd(GtkButton*, gpointer data) {
    LauncherView* v = viewOf(data);
    // A cancel yields an empty string, which launcherViewAdd passes on to the model as is.
    const std::string chosen = chooseFile(v, kAddTitle, kSceneFilters, v->model.sceneFolder());
    launcherViewAdd(v, chosen.c_str());
}
void onRemove(GtkButton*, gpointer data) { launcherViewRemove(viewOf(data)); }
void onStart(GtkButton*, gpointer data) { launcherViewStart(viewOf(data)); }
void onSetAudio(GtkButton*, gpointer data) {
    LauncherView* v = viewOf(data);
    const std::string chosen = chooseFile(v, kAudioTitle, kAudioFilters, v->model.audioFolder());
    launcherViewSetAudio(v, chosen.c_str());
}
void onAudioRemove(GtkButton*, gpointer data) {
    LauncherView* v = viewOf(data);
    // Refreshing afterwards updates the field and the sensitivity of its Remove button.
    v->model.clearAudioFile();
    refresh(v);
}
void onSetLightWave(GtkButton*, gpointer data) {
    LauncherView* v = viewOf(data);
    launcherViewSetLightWavePath(v, chooseFolder(v).c_str());
}
void onLightWaveRemove(GtkButton*, gpointer data) {
    LauncherView* v = viewOf(data);
    v->model.clearLightWavePath();
    refresh(v);
}
void onFullScreen(GtkToggleButton* b, gpointer data) {
    LauncherView* v = viewOf(data);
    // Ignored while refresh sets the button, so only user toggles reach the model.
    if (!v->refreshing) v->model.setFullScreen(gtk_toggle_button_get_active(b));
}
void onBilinear(GtkToggleButton* b, gpointer data) {
    LauncherView* v = viewOf(data);
    if (!v->refreshing) v->model.setBilinear(gtk_toggle_button_get_active(b));
}
void onLighting(GtkToggleButton* b, gpointer data) {
    LauncherView* v = viewOf(data);
    if (!v->refreshing) v->model.setLighting(gtk_toggle_button_get_active(b));
}
void onResolution(GtkComboBox* combo, gpointer data) {
    LauncherView* v = viewOf(data);
    // The combo's active index is the index into kResolutionChoices; -1 means nothing is selected.
    if (!v->refreshing) v->model.selectResolution(gtk_combo_box_get_active(combo));
}
gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    LauncherView* v = viewOf(data);
    // The player runs nested in Start: the dialog cannot go away under it.
    if (v->running) return TRUE;
    v->model.close();
    v->closed = true;
    // Returning TRUE keeps GTK from destroying the window inside the handler.
    return TRUE;  // destroyed by the owner of the loop, after it has ended
}

int playNested(const PlaybackRequest& request, void* user) {
    // Playback uses the display factory given in the view's options.
    return playLauncherRequest(request, viewOf(user)->options.makeDisplay);
}

// ---- Building the dialog ------------------------------------------------------------------

GtkWidget* button(const char* text, GCallback handler, LauncherView* v) {
    GtkWidget* b = gtk_button_new_with_label(text);
    // The view pointer is the user data of every clicked handler.
    g_signal_connect(b, "clicked", handler, v);
    return b;
}

// A sunken static text with its text vertically centred, shortened at the left
// so that the file name stays visible.
GtkWidget* field(GtkWidget** label) {
    // A frame with an inset shadow gives the label its sunken look.
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
    *label = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(*label), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(*label), 0.5f);
    gtk_label_set_ellipsize(GTK_LABEL(*label), PANGO_ELLIPSIZE_START);
    gtk_label_set_max_width_chars(GTK_LABEL(*label), 40);
    gtk_widget_set_margin_start(*label, 4);
    gtk_widget_set_margin_end(*label, 4);
    gtk_container_add(GTK_CONTAINER(frame), *label);
    gtk_widget_set_hexpand(frame, TRUE);
    return frame;
}

GtkWidget* textList(GtkListStore** store, int minHeight, GtkWidget** view) {
    *store = gtk_list_store_new(1, G_TYPE_STRING);
    *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(*store));
    // The view took its own reference to the store; dropping this one leaves the view its only
    // owner.
    g_object_unref(*store);  // the view holds it
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(*view), FALSE);
    GtkCellRenderer* cell = gtk_cell_renderer_text_new();
    // One text column bound to column 0 of the store, the only column.
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(*view), -1, "", cell, "text", 0, nullptr);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), minHeight);
    gtk_container_add(GTK_CONTAINER(scrolled), *view);
    gtk_widget_set_hexpand(scrolled, TRUE);
    return scrolled;
}

// The dialog's controls on a three-column grid: lists and fields in the wide
// middle column where the eye reads them, the action buttons on the right, the
// two "Set" buttons on the left beside the fields they fill.
void buildDialog(LauncherView* v) {
    v->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(v->window);
    gtk_window_set_title(w, kLauncherCaption);
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(w, FALSE);
    // Width 620; the height follows from the contents.
    gtk_window_set_default_size(w, 620, -1);
    if (v->icon) {
        gtk_window_set_icon(w, v->icon);
        // Also the default icon, so later windows such as the choosers carry it.
        gtk_window_set_default_icon(v->icon);
    }
    g_signal_connect(v->window, "delete-event", G_CALLBACK(onDelete), v);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 6);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 8);
    GtkGrid* g = GTK_GRID(grid);

    GtkWidget* playlistScroll = textList(&v->playlistStore, 48, &v->playlistView);
    // Multiple selection, so Remove can take several rows at once.
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(v->playlistView)), GTK_SELECTION_MULTIPLE);
    // The playlist spans columns 0 and 1 and rows 0 and 1, beside Add and Remove.
    gtk_grid_attach(g, playlistScroll, 0, 0, 2, 2);
    v->add = button("Add", G_CALLBACK(onAdd), v);
    gtk_grid_attach(g, v->add, 2, 0, 1, 1);
    v->remove = button("Remove", G_CALLBACK(onRemove), v);
    gtk_grid_attach(g, v->remove, 2, 1, 1, 1);

    gtk_grid_attach(g, gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), 0, 2, 3, 1);

    gtk_grid_attach(g, button("Set audio file", G_CALLBACK(onSetAudio), v), 0, 3, 1, 1);
    gtk_grid_attach(g, field(&v->audioLabel), 1, 3, 1, 1);
    v->audioRemove = button("Remove", G_CALLBACK(onAudioRemove), v);
    gtk_grid_attach(g, v->audioRemove, 2, 3, 1, 1);

    gtk_grid_attach(g, button("Set LW path", G_CALLBACK(onSetLightWave), v), 0, 4, 1, 1);
    gtk_grid_attach(g, field(&v->lightWaveLabel), 1, 4, 1, 1);
    v->lightWaveRemove = button("Remove", G_CALLBACK(onLightWaveRemove), v);
    gtk_grid_attach(g, v->lightWaveRemove, 2, 4, 1, 1);

    gtk_grid_attach(g, gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), 0, 5, 3, 1);

    GtkWidget* logScroll = textList(&v->logStore, 110, &v->logView);
    // The log is display only: no selection and no keyboard focus.
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(v->logView)), GTK_SELECTION_NONE);
    gtk_widget_set_can_focus(v->logView, FALSE);
    gtk_grid_attach(g, logScroll, 0, 6, 2, 4);
    v->resolution = gtk_combo_box_text_new();
    // Entries are appended in table order, so the combo index equals the model's resolution index.
    for (const ResolutionChoice& r : kResolutionChoices)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(v->resolution), r.text);
    g_signal_connect(v->resolution, "changed", G_CALLBACK(onResolution), v);
    gtk_widget_set_valign(v->resolution, GTK_ALIGN_START);
    gtk_grid_attach(g, v->resolution, 2, 6, 1, 1);
    v->fullScreen = gtk_check_button_new_with_label("Full-screen");
    g_signal_connect(v->fullScreen, "toggled", G_CALLBACK(onFullScreen), v);
    gtk_grid_attach(g, v->fullScreen, 2, 7, 1, 1);
    v->bilinear = gtk_check_button_new_with_label("Bilinear");
    g_signal_connect(v->bilinear, "toggled", G_CALLBACK(onBilinear), v);
    gtk_grid_attach(g, v->bilinear, 2, 8, 1, 1);
    // The last switch takes the spare height, as a spacer would.
    v->lighting = gtk_check_button_new_with_label("Lighting");
    g_signal_connect(v->lighting, "toggled", G_CALLBACK(onLighting), v);
    gtk_widget_set_valign(v->lighting, GTK_ALIGN_START);
    // Expanding this last switch absorbs the spare height of the log's four rows.
    gtk_widget_set_vexpand(v->lighting, TRUE);
    gtk_grid_attach(g, v->lighting, 2, 9, 1, 1);

    gtk_grid_attach(g, gtk_separator_new(GTK_ORIENTATION_HORIZONTAL), 0, 10, 3, 1);

    v->progress = gtk_progress_bar_new();
    gtk_widget_set_valign(v->progress, GTK_ALIGN_CENTER);
    gtk_grid_attach(g, v->progress, 0, 11, 2, 1);
    v->start = button("Start", G_CALLBACK(onStart), v);
    gtk_grid_attach(g, v->start, 2, 11, 1, 1);

    gtk_container_add(GTK_CONTAINER(v->window), grid);
    // Only the grid is shown here; the window itself appears in showLauncherView.
    gtk_widget_show_all(grid);
}

}  // namespace

// ---- Public operations ------------------------------------------------------------------

void pumpLauncherEvents() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// False when GTK cannot open a display.
bool launcherDisplayAvailable(int* argc, char*** argv) { return gtk_init_check(argc, argv); }

LauncherView* createLauncherView(const LauncherViewOptions& options) {
    auto* v = new LauncherView;
    v->options = options;
    v->icon = makeIcon();
    buildDialog(v);
    // The sinks are global; the most recently created view receives every log line and progress
    // report.
    LogSinks& sinks = logSinks();
    sinks.line = logSinkLine;
    sinks.progress = progressSink;
    sinks.user = v;
    // The first refresh shows the model as constructed, before initialise runs.
    refresh(v);
    return v;
}

void showLauncherView(LauncherView* v) {
    // The splash comes first and blocks until it has gone; a non-positive time skips it.
    if (v->options.splashMs > 0) showSplash(GTK_WINDOW(v->window), v->icon, v->options.splashMs);
    gtk_widget_show(v->window);
    // initialise runs once the dialog is shown, so its log lines land in a visible list; the
    // playlist is then rebuilt from what it loaded.
    v->model.initialise();
    refreshList(v);
    refresh(v);
    pumpLauncherEvents();
}

void destroyLauncherView(LauncherView* v) {
    if (!v) return;
    // A view destroyed without a close request still closes the model, so its state is stored.
    if (!v->closed) v->model.close();  // destroyed without a close: the resolution is stored all the same
    LogSinks& sinks = logSinks();
    // Sinks are cleared only if they still point at this view, so a newer view keeps its routing.
    if (sinks.user == v) {
        sinks.line = nullptr;
        sinks.progress = nullptr;
        sinks.user = nullptr;
    }
    gtk_widget_destroy(v->window);
    if (v->icon) g_object_unref(v->icon);
    // Lets GTK finish the destruction before the view memory is freed.
    pumpLauncherEvents();
    delete v;
}

bool launcherViewClosed(const LauncherView* v) { return v->closed; }

void launcherViewRequestClose(LauncherView* v) {
    // Goes through onDelete, so a running Start refuses the close there.
    gtk_window_close(GTK_WINDOW(v->window));  // a delete event, as from the window manager
    pumpLauncherEvents();
}

int runLauncher(const LauncherViewOptions& options) {
    LauncherView* v = createLauncherView(options);
    showLauncherView(v);
    while (!v->closed) gtk_main_iteration();  // waits for events; no polling
    destroyLauncherView(v);
    return kOk;
}

void launcherViewAdd(LauncherView* v, const char* chosenPath) {
    // Null or a running Start ignores the request.
    if (!chosenPath || v->running) return;
    v->model.addChosenPath(chosenPath);
    refreshList(v);
    refresh(v);
}

void launcherViewRemove(LauncherView* v) {
    if (v->running) return;
    // Selected rows are collected by their top-level index, which is the model's line index.
    std::vector<int> rows;
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(v->playlistView));
    GList* paths = gtk_tree_selection_get_selected_rows(selection, nullptr);
    for (GList* p = paths; p; p = p->next) {
        const int* indices = gtk_tree_path_get_indices(static_cast<GtkTreePath*>(p->data));
        if (indices) rows.push_back(indices[0]);
    }
    // The selected-row list and each path belong to the caller.
    g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    // The model removes the lines; the list is then rebuilt and the selection lost.
    v->model.removeSelected(rows);
    refreshList(v);
    refresh(v);
}

void launcherViewSetAudio(LauncherView* v, const char* chosenPath) {
    if (!chosenPath || v->running) return;
    v->model.setAudioFile(chosenPath);
    refresh(v);
}

void launcherViewSetLightWavePath(LauncherView* v, const char* folder) {
    if (!folder || v->running) return;
    v->model.setLightWavePath(folder);
    refresh(v);
}

void launcherViewSelectRows(LauncherView* v, std::span<const int> rows) {
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(v->playlistView));
    // Replaces any earlier selection; out-of-range rows are skipped.
    gtk_tree_selection_unselect_all(selection);
    for (int row : rows) {
        if (row < 0 || row >= launcherViewListLineCount(v)) continue;
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_selection_select_path(selection, path);
        gtk_tree_path_free(path);
    }
}

void launcherViewSelectResolution(LauncherView* v, int index) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(v->resolution), index);  // "changed" tells the model
}

void launcherViewSetFullScreen(LauncherView* v, bool on) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v->fullScreen), on);  // "toggled" tells the model
}

int launcherViewStart(LauncherView* v) {
    // kFailed when Start is already running or the model has Start disabled.
    if (v->running || !v->model.controls().startEnabled) return kFailed;
    // Insensitive already while loading: the log and progress sinks let GTK's
    // events through then, and none of them may start another action.
    v->running = true;
    // Everything is made insensitive before any event is pumped, so pumped events cannot trigger
    // another action.
    gtk_widget_set_sensitive(v->window, FALSE);
    pumpLauncherEvents();
    StartServices services;
    services.play = playNested;
    services.user = v;
    // Loading and playback run synchronously inside model.start, which calls back into playNested.
    const int result = v->model.start(services);
    v->running = false;
    gtk_widget_set_sensitive(v->window, TRUE);
    // Brings the dialog back in front after playback and puts focus on Start.
    gtk_window_present(GTK_WINDOW(v->window));
    gtk_widget_grab_focus(v->start);
    refresh(v);
    pumpLauncherEvents();
    return result;
}

LauncherModel& launcherViewModel(LauncherView* v) { return v->model; }
bool launcherViewSensitive(const LauncherView* v) { return gtk_widget_is_sensitive(v->window); }
bool launcherViewStartSensitive(const LauncherView* v) { return gtk_widget_is_sensitive(v->start); }
// Rows appended since creation, counted by logSinkLine.
int launcherViewLogLineCount(const LauncherView* v) { return v->logLines; }

std::string launcherViewLogLine(const LauncherView* v, int index) {
    GtkTreeIter it;
    // An index outside the log returns an empty string.
    if (!gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(v->logStore), &it, nullptr, index)) return {};
    gchar* text = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(v->logStore), &it, 0, &text, -1);
    // A null cell text becomes an empty string; the copy GTK returned is freed.
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

int launcherViewListLineCount(const LauncherView* v) {
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(v->playlistStore), nullptr);
}

}  // namespace mirvak
