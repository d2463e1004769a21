#pragma once
// The observer pair of the document model: a Notifier tells its Notifiable
// observers of changes by code; both sides keep a list of the other, so that
// whichever goes first detaches from the other. Also the idle-call mix-in.
//
// [gui]

#include <cstdint>
#include <vector>

// The codes passed with every notification; the data pointer's meaning depends on
// the code. (Codes 27 and 54 travel between plugs through the plug operations,
// not through Notifier.)
enum DocNotifyCode : std::int32_t {
    kNotifyPlugsChanged = 7,      // plug list or appearance of a module; data: the module
    kNotifyGoingAway = 8,         // the source is going away: observers detach; data: null
    kNotifySelection = 9,         // selection changed; data: non-zero when selected
    kNotifyTitle = 10,            // title or status text; data: pointer to the new text
    kNotifyWireAdded = 17,        // a wire joined a container's children; data: the wire
    kNotifyContents = 28,         // stored contents changed, observers redraw; data: null
    kNotifyParamName = 30,        // a parameter's name text changed
    kNotifyParamValue = 31,       // a parameter's value changed; data: 0 or 1
    kNotifyParamController = 32,  // a parameter's MIDI controller changed
    kNotifyParamNrpn = 33,        // a parameter's NRPN changed
    kNotifyRectChanged = 35,      // rectangle or drawing changed; modules: the view kind
    kNotifyWireHighlighted = 36,  // a wire was highlighted; data: null
    kNotifyParamList = 37,        // a parameter's item list changed; data: null
    kNotifyParamEnabled = 38,     // a parameter's editable state changed; data: null
    kNotifyContainerSetting = 44, // a container setting toggled; data: pointer to the flag
    kNotifyRaiseVisuals = 51,     // raise the visuals of the document object in data
    kNotifyLowerVisuals = 55,     // lower the visuals of the document object in data
    kNotifySdkPayload = 60,       // "sdk" payload; data: {int32 tag, int32 count, bytes*}
};

class Notifier;

class Notifiable {
public:
    // Removes itself from every notifier it still observes, last first.
    virtual ~Notifiable();
    virtual void OnNotify(Notifier* source, std::int32_t code, void* data) = 0;

private:
    friend class Notifier;
    std::vector<Notifier*> notifiers_;
};

class Notifier {
public:
    Notifier() = default;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;
    // Tells the observers code 8 until none is left.
    virtual ~Notifier();

    // Appends the observer (the same one may be listed more than once) and lists
    // this notifier with it.
    void AddObserver(Notifiable* observer);
    // Removes the observer's first entry and this notifier from its list; nothing
    // when it is not an observer.
    void RemoveObserver(Notifiable* observer);
    // Every observer in list order; observers must not add or remove observers in
    // their reaction (NotifyRegistered allows that).
    void Notify(std::int32_t code, void* data);
    // A snapshot of the list, each observer called only while it is still
    // registered.
    void NotifyRegistered(std::int32_t code, void* data);
    // Calls the last observer with the code until the list is empty. Every
    // observer is expected to remove itself; one that does not is removed here,
    // so the loop always ends.
    void NotifyUntilEmpty(std::int32_t code);
    bool Contains(const Notifiable* observer) const;
    std::size_t ObserverCount() const { return observers_.size(); }

private:
    std::vector<Notifiable*> observers_;
};

// An object that wants to be called from the application's idle step.
class IdleClient {
public:
    virtual ~IdleClient() = default;
    // [gui] True while more work is pending (the client stays registered); false
    // drops it.
    virtual bool OnIdle() { return false; }
    // [gui] The application is going away and calls no more.
    virtual void OnIdleEnded() {}
};
