// Stands in for Qt's own header on the include path of the logic library.
#error "A logic file includes a QtGui header: window code belongs in ui/."
