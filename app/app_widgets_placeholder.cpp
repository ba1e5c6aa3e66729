// The application object and its dialogs are added here.
