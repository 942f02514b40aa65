// The factor an argument gives: its leading decimal number, read the same
// way on every system and in every locale.
#ifndef LUMENTOR_FACTOR_H
#define LUMENTOR_FACTOR_H

// The decimal number that text begins with (after white space): an optional
// sign, digits with an optional point and fraction or a point and digits,
// and an optional exponent; '.' is the point whatever the locale, and so is
// a comma between the integer's last digit and a digit ("1,5" is 1.5). 0
// when the text does not begin with one: hexadecimal, "inf" and "nan" are not
// numbers here, as they were not to DOS. A number beyond double precision is
// infinite or zero, as atof has it; the double is then rounded to a float.
float parse_factor(const char* text);

// Whether text is one such decimal number and nothing else, blanks before
// and after it allowed, its point a '.' only; its value in value.
bool parse_decimal(const char* text, double& value);

#endif
