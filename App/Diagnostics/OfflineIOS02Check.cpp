/*
 * Feeds an embedded Base64 bundle to a verification function and compares the outcome with
 * constants fixed in the header. The one-argument run holds the whole test and takes the verifier
 * as a callable, while the other overload binds it to BundleVerifier::verify. The untouched bundle
 * has to pass first, because a refusal of an altered copy proves something only once the original
 * is known to be accepted. After that signatureOffsets walks the length-prefixed layout to find
 * one byte in each signature, and each is altered in its own copy. A normal return means success,
 * and every other outcome leaves as an exception.
 */
#include "OfflineIOS02Check.h"

#include "QELWire/Binary.h"

namespace qel {

namespace {

// Made once by qel-synthetic-bundle, whose identity keys were never kept.
constexpr std::string_view synthetic =
    "WkIBABVzeW50aGV0aWMtYnVuZGxlLXRlc3QAWzBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABJl2xv2esxbP+xpxAtGRgBOkP+Sl"
    "RdThX8VK/FzNUmR97gbQd8lIjQj2HB30OVWac95xNo2MDakpn1Q/H/ts4p4KIMg5pW9oTLVVoRSkKsYjiU4W/Zx09vONxVmXRXOa"
    "0qIQxPJjHw6BOYEzW7zPUGIQh6C3xN8ySPlYfS4K0Jjtj/33Tai47u4Ulj40EPDijGRfTMzbNQD906p+osa9mM49EOsx3ky6v+mV"
    "PJOJXfrVeLZpXp6w1E9bkLT01dJhOAWGBQNOee2aeslFJ5kO9uApL0zim1qK8GQ0RCrY+QfXo6qfNl/Ap7WlgxiDOKQ4hrOVH3Al"
    "5XG0A5jp1i76mm/PHQpxbKnl1KUMjM1wD8zxYWcyecUb0oiGsKGhqzqV3a4ZgGd8JAm1GXR077ik2Fh7HR/qbYivckh2/B0Snjg0"
    "p0AiwkGD8urpfiD6ya3FmD4jbBzTMFnMrmVPIrhSiYNDkSAk80UoSUJ7eFOMB/IS9d87NvvF2wM7noh6EiHfYjd02q2JGPmiGLwq"
    "gUzbTOlKPGf0rPO0AkqHHW6AOZ6c9gYbu8TjeFJslORFmsbSl9X9fjpGlUZmFm1k9s8YvCUpC6X3q4WcP4ebuLNxGysGzVbavsvo"
    "WqeSeNxF6CXYPGU2bEbMt/SuA6BAiQZHhxBI6xolmyun/jy/1zcZR4Hiu863P4bWnYu1QiiPo9Y7aY4OwirO80Ofo654TIfj62oE"
    "2G9mKT4k4M5WhoFAn16i7oWTMXVUA630eW6wBLXNB+xvqPG0Otuo+noxiFQj/eQF5CbDNn/H9M1j8cDx/jNE9wJQj3wfBfesywL4"
    "KUeanLQ5zKkWMgFj5h8/9wBz1CQdnTZxI6Xmc0mIUalH/ctUEuAnLst20EJdkU2IDSL56QJRG/cQ+ZkanvrdpP7zU+qfxU6L0VTB"
    "RZUpxRymimiaMr7jVyZe2gamUXGwScSh1UOX+y+iaKSGPHZJiK4rlPA49MxOCK5mPp+pWcThma/nC2BPhOlyzN9DKH46lfdcZbiR"
    "eleyOQQRwJ9a8Y3F8+8MgKwh2CxfeORY96JWpDAl3IoGRbWHibPOZEM49k9Y3fBj9SNMdSHwQo7zJ07JNncrqhhoVv/gQ2Qb/IFz"
    "pRAXhvHBVVvk5AHviN6N5NLJ7dAEx6jMWteO1JNkJcBmFpL1LHRFzH45QfQ/bWtLOiOrrCaysEpyb9VCeOI437h8n/l9qH0DJoGc"
    "l0L1C3R0FfnRWnY4wHyR3iiMwnWlmF93jM3Lu9SsudNPyTCXtZ8XTdvjsq8sX5gcECwxNFuIJBc1icpylrisdsvlryp3ahUMywTy"
    "h6HmKAb3gzrui7FzT40lb3uUokhRLysh+Y3h/hWxVBRflkVtuoClcfQlz6czUz5E4+by1J7fIM3QOQzc3/SIpkaHfVHtHpe6hiCB"
    "zMV+pfcv2JGZ4AuHxJKilPuECdn74Yrn8oGTR2LJ1cHgi1ZAdHFYYfKMFo1nuZYfKuKkg1Eu1t2S7qvjbXUOQ03ythiBu6bKZne6"
    "QRYhzste9wrqCh8fq1CWvtZRnTxW83c5fndGmuaEHMuXHVzivcPL3AgeXOBv1ryI6vPnzjGROiYjr4pKsxUoqDRO+9lml6BT0/DO"
    "09P9AOVr79OOKa1j/z/EMjm33iMQ2M7ZGWRVAaa2rXtNUjYXf6hkcBIt3NLFpS8Wa5UY5mzJfD5gyuKBS4rQWcuY/J7X519UI7x0"
    "PD5uT+dvNphjt13kAD+em3yi8dcc4gjIGbRs/FDbjJC+ODnnVh1eMOPRlSnNs6DK1Mzz3wLTvPTaLUqWCs6DllFh58KkLEmWEszc"
    "N0XIIg3LSv3QYlD/Ryn8uuPWlQCWamAwYo/bJKv0qY5zIPbs2ZG8iewrWrMe9bGNR1hv4QwjdWWSY9CR6kBPszjhF88qXZizXKYP"
    "V4ofmqm11pggH24qF4aixSHft6Gkx5j8aCjG3FspJEwqjvTM0yYH+yTeE5Jeqle9paVA/EsFIsi37hQjmEmvxGRHKKiFo3tD6Pco"
    "1wOBFNECKGg27EMhPkXlaOZun9Z6AyluIt0At4RIidRweYXBK+4CGjG0Cx2Qh2HYOqBFWMY3wCU6apcs4Jm1dFRDZu5GO27Nq4rg"
    "n5CGeCJFIg4k90m+FZMdszP3yfHh6NDgLHVXYWB976+bBhrPim12y+61tsGO5GkHRLDl8KUqtCRENFveJv6Q6lJ4TThsvn9VuliY"
    "yih4ps0LWoAVutkMKB7FncW4Y0fow3qjpE0m0IjZfLjxXRRk9QtLAP8TLiWgC0Fvakc4dineC9ty7eAdu/bG3Wrfk97jBi9R8sL3"
    "d+BtfNqkolMUERkrGu7YdWCXOQPhwl0EJsqNrn8v2jsm8LnjvaPnnsB+m9+bU8WFynihcK+d2eiHLR743sVl0i88+iEuXufjYfWk"
    "3R8rPGjs+ihRy2Mzu6u/Ya3dBEtH5cZzecO7jhHhj8dEyfIkqyoMqEQ9PnIQeIkcEp7tdP5Z4eqc4D3eYDOam9Xj/hlMwhFpMt6j"
    "0oJeGAY8rsnUk0zimJkLBoSDjrUdDT7fU62XF9jN29u8M82wSvRSiDxZMbZB0RkpSlJTv+dW1nqQyl9ZQk0I/vJQ1+7DjIqfMgq7"
    "WHD220/q7OEL7iryzldgpx8qyj7y0N3EsrKmpJqPX9XVPB1c6su/k56i2T2gz1H/aiwBE+Pa01CWoQPH9vEPVZHZGRAwTfcQ04hI"
    "iQGSClxVGNKVedIvghETgGMDhzOm6OxFMa6SUhXz7lbxfC38z+oPEyKiuinYKdWtFZ+w0juvBBgxF9X6ltheS8ea3oOuxKh25xHB"
    "a+Vpc7jb1KQPttvNnjjR1/Arhzjj15pF/wJgT0ujsEhes0dqVyYaMuNkbgqiiLNgt9xoMEZXox9xgwxPJXuObw9nOegVNTIqBwmJ"
    "IJbZ1pdLbtL9LKp6lEyUr3HCm6aBuYp6BMqzyiwB6hR/t8hd0E5gzpDYwVesV4vFm5+21iRiUSlCGbLyPxnDzRUTLeeRyvifecGQ"
    "dZYqPAIXr99Y4NoudpgIcEamjNHyL70ECgTYdh5YXktXlElQQmIiBSpTH1ED306LJP4OOjQCnLOSoDHAqo7HWPRXtFiYUQ4e3rau"
    "tM6fCJf66sv4jS5rmeqcb4xnmX+OWeaMnchxhK3+h8r4OV4zAp3IFAH/Hbm47VGdNfwCebMCS3dwaxs8DS3vetvrlFcCJt81nMDJ"
    "dwj1cHyZucJt1fbX4iCEh+WuI9QiIdVs7dX0h5dPyTY+JldXzjuHdCwo5LC3M5nd+Vh3KAxrE5ICbIV0DpmoHT38uPoijp+/RLHb"
    "x2iptghiE2g9V8xv8TJ8JLfTr6sgpjFgs+Jgzxy2TMLkJqNFuaygsZz8j0VeXG0CuBIHWaIHzBzMbV2elrY3m7yRLKtzgUnGrJx7"
    "OKwLtzQvPCTnm1MadUMjYRDurRJlVK9h78rMWa/IFwwWFu7yCIVR+EzvYAw1RQqdJQeUd1tXqzdaE7/sEDJ5GsTOzpy+9vo4JxdE"
    "F/8NWz1LSq2geWH1ggAAAAEAAAAAcHAuAAbKhdK5l0ichTiH7t4lsXswB4X1UmZap48O6cv8Rj9KBiBpkTZ50rCDAX5ht0c4Mi4U"
    "HFF/3CPuQlwA+cARR3aSIKR6LMEPobOA0QZ5KCux48TMuaaAIDxxdSn74R/QFz9M1HuUZgqX2Cf+iwcMOlVstcPKp7YOqYj9Q1dr"
    "ph2HMwVq0ajaOqIippgO8c8h1RKRckCe9ro4VFdepF0UN557azF9zCVFRMa5RZGMl79FoXLwsLmkF6ME5GvDAlC8ZoaD4VdSayHp"
    "ho1lFFy4eG7LEMxfITDRaH04xMH01Z4dEKaYSAHuFoJGdTASAGpp0kq9q6qPUw6GJBW0E1Ae4V5oi3ju0o7dsTeZrIxOYxqphbWK"
    "eZfL2lFHxby3da5qyKUsxL7CRJ4jMqGNnJK+2UYkhxPSBZLy9D5g3Ah+SI8rQsxD98MlRXCdUkwHQi4c6iAZWii8fEHFAjGjJn7n"
    "60oQTB/K7HybE67Z6hVFjLVRyxbroghFkGI2UxXC6MF85jVRdT8/+KivhjsAwsDFh5GNaqE5urnGKScQyQNGcSfYK7vTyh92cROF"
    "e8L4GKyquRMKaIEO8b7vmQb7Uqv/ogqWIQPVh0GqUHxhh3QO+lohkl+0/CEB9qhRNI9PsyqcVyxztCQgbHkS6p3qR5ZbVB3MwCip"
    "6h3moQR/dXi+fAFPSZvhNxVT4mgMNc+rO2tU5axLgq9VIACd5BRnAstwUJZ6R126gFsk40ak9aQc0H2n+qOMmZmLDCZ7QYGosAzu"
    "c6gc446pootp5zZzKF0ich5ZI8pN5By/ghfwYnljNHsZ5xKiZLKdlDSbiHvT4XfzQowcokNkeJGSTAMH8Q0xIwLqlLHQeW4m10gi"
    "+G6jh7bYwsluNLVkfKxaIYM0dZmEM0JCqmUucQqv+ADI2UGAF17+qVLISrYqvCTcmhyOZ7k9LIs4678HgGouJXHo6x4r1keHCax/"
    "qqktm00h0ViV6ltI2YPRqZWOJFJR8BfuYFjy/D8xwBIie64QzHGvB6i0lceuQxoR9FL2F5KZYRyAfMw2JHpFjLdoNwj6XFCsFLzQ"
    "yhxJRTyYEa46pLNj1St8kwhc5VM2KE49t4zxunMTnBZccoGWwn4HOnUu2coEoY/NmLNufC/TnI7jq5zVVUSK6jPjsiD/uYMBQhgj"
    "dQG2ZzqJ0VmqF1hbZQ1/tyjam4AwkD3xhqAUosak+hihYUNhuDo2AKfG7JLgKy2kK7ZeonNcdrT0Usb/IMnHbB5HNcpAvB2MJpQN"
    "9qPh2ghVbAezdc5Plb801n51XLTCqc57c6rQMjKxa6THOqencWMhoctJKBPVqcH5aiaX6loFAhbct5XSdJBP0YD8Ur1oVTThx3Tl"
    "BjatIYVzMErL6Szz7Bt1QWGP47ufOmfmkriiOKyJi5q9M6H6NokP0qcZslNZoJnm4mv4gnvFRLCpUqaxjLVEIgdLVcNRtHAcsJu+"
    "N3F+RI3c1XdiKy9RBmgcHDng66G4qk5s3J9aki/y0nPw0A1ohonraT4vNgdWiFUN+bRbpsyQ8wpbViLpigAwyUDJWSmQ6CX29Bl1"
    "yzSZJoGBGyqo96aBU8feZBwtwWbW4RWNnMdrdqaodpSKImbl64+JmKWJVQ9a0iG3ZV1SfHG0IxQrvAENKBUCZ7MsNH0x67cW103n"
    "Injfh2DJ1jEihb8t8cPzqiWcsMFfNAiNtMgBWrZua5bZsJUnGXpvuo7shYQgIaym9c2nOxnm0XlPB34JgDXDi8orM7rN/Dj7g6cw"
    "syNZZ7mIVFf9paOrxxjsScXT0kC1QVS6iWvt16F+9wIZR8WZyHddRLlkFVJZNX7oWlT9s0yXdpW9iKAblWQG5BJVlMKOGwd4NhG2"
    "bDc5sjSZ4ohzvMKwhLRuIBrnmohx7CQTeIQexSRILGpWYzx0lJyhoV6EqIcx4UHrmEz7MyelmaJuOxvhskBFGGKutRKTIQCoplTB"
    "k5S5cCF2mLWWcW48VgaYBMDGxlvj4l0wqCy2gyJjtBuJpyxiPLYM8ny+nGRpoXP9NXyBy7SlEzSRfMDLez75ELh2cEXsCrlfW3Pm"
    "NQosaw0ohmXZhjyFib3hqBp5+WDlRsmIVX/e0JD1jFgNk+qRrUE/hsbnBTl4J1jAyN+JXgBGMEQCICyM8tbMauBZh8WWTEpKMzBR"
    "GgDnKZoQNaVlkBNbBQ5PAiB7g7IXS+QY+ajF8Yiu9Cu4BCeMt42BASjKM7ZAmp2rQhITrsYW0B/gNmO6sj+hviDL1UTfglE+62w+"
    "CxnI9d74ta4vkhc1DYSGpklG9DvnOeC6ppr62msvvKU9jGsw9knopf6qC0mevAFFwPNs6RKkDlSMNJzalEb0inzq0dNny0Pj2VdG"
    "8skDCHiXsP82qgosM7ixA4cYJ+IWdYE1TrjHcXtgEq8vIOaQwLjW/CONF2EPAZru8Xa+TAM35qNmyF1JhOZSnIgqVvEQR1VUEdk8"
    "6YIvFy/RZQEY57D3hBHvZKtcyvWWJ+KqQsT3V826rZC8ZPCbY4ZRTWnDlxYqrYoQG2Q6IUBTimIyt0K6OAYGjUOxPKBigqhdNt3G"
    "K/hPKpQQnUeqIdcjitWBPn2vZjNakPSK1h4nQrcvgKlZXlNcRKWyTwCnsj02k56yYfx1cpz685WA4iZZm9uaaNv4+sxR1PZk66UF"
    "TLn1pvnd2EKnOzkclSbZ2uDdoupGjUQUcy62HVjbniaebqLGFJvizGkhP0gYzmPThJ05HuW+Dh2mRcmHiEMcHxSR7YOqLSYdKWyN"
    "A2+GaZOYCbI7PREF8p9S/KHGMv9t/wIhaF14MsfnADr9/R+9cS2DIdktJh7AVe5WIlfwi/QhFz31uH3tYLA7U3ikvR55KtMk5bU8"
    "l435R/PSKVUf9SDM3nWPdLqUNAlyJtXNdAbmaHjpL1amhJ6MkZfy+dhIM5TLyRgoagOT9O4R5teMjVjQl+XxwX/Y07szIH6bPkKA"
    "fjCv6mAvmwWlyi91K3PZcV826LpD0cM3gsbhy2d4dzRsWyEffeaAjUsiKLGnyKg2Xz3v+fyVuuReksKljXYEShw5KtHCs3OMAQGb"
    "S4fpPY+CZDNCe/WClh5Ev9sILLlBOaqqBUnubJc/30WWQbmpXYK1YnC3kqm7WoKx5yfWOx9QnKgm9NvMjKm+rfw+v3IvCEPiq6vZ"
    "aaAPPE5i5zAVaLvYtJmZWcCQuqEyqdbGpTCQeTVmeRAKTLAJ0Mx1L1KebDT7q2T3bbh6fCzXk/he/EUxmP5Hh9yW9CRoFE1s5Gfb"
    "XnDysqVNbaE4g4oJVd6CAoMjqR5srYhYT5sdlHhuTlsClsCn54L2NIaiJSkARlfKnHTkNByt5eOK9Ks5oalvxG0rhNJl1QY0y7Qe"
    "TVZJev08byWdhOilieC/fZbTBSa/wqLpjhGzjQgvZh8RdDIbAE466WIrNGFzQkQW/+0+Xa9jc9HOgQoRRiAu96cRqi0YNlQ7q1+Q"
    "obkv+eKK2q4eHx7rSQnsEt3U05SicSFB50Z+ViOru8w1c5NqXHePhWEnVTerHqatt0hdDne0xMvCWR6ldpKkZ1JjWYZBTBrNEg6r"
    "rddZjXqGEtn9CttsfHT6BJ3d87jKG6fmA1BBBx+PlOgt+EZVoTzlYA/GS2VWg379UcYMAV2PA/HeLRpRDL6TYeiCRlMASOR0w53U"
    "zPy6QJ7ooxs/Niydh++sVpy51Y3zlKvZjootr/dkb7YNPHlfckigwn3A4HGDHuwPgTCCVlk/iHbe4jOr8zzjCkWUMnYvAuGdj9k/"
    "JBWGwG6D5K+X71enGcd2Zor6l6PJswFjeBvDQwLQHp/MqptHVQvYoHNv1vVtr0aP6saqMANhWfpSexHE7fwryK+G+pQJYOVuYMO3"
    "jg8h30jcEAJg6x0HWHVUwAFCAvf7zFhP3RF/Hjo80ftVKABH9I/1ZHljGeSVMoS5gtgCYZeBQLTuZWFRLc6bNQTlGy+vYKTIvSmI"
    "Jg7jN+dkFKr3E0/7/19tTfjA54J7ZBCINRlEoVj5xU91vc4YsfhsCStSChtfoHbAHMMjl2i/4FUKXOcVoOwFG25ldecUn40t9leo"
    "a5lgY7sdqeCiGsoN+ZU1LJioXaYBzYrmLobEjhEbkSUOz0AXtVzfvkJPiUu6ibcvaFzg4MQ9V7uSRCbYdjB6+ju7zxTIsMSifzJy"
    "vcCCJ1YpSzWfD1o7rndc4s+hpPmoYfJXDLpH8GRfELkHA9Mt3mqpiEAAMwL5cZCuucK7OFLeYNgVEOn/BU4hNyy1hSixlql2qQkj"
    "CmYdOvNjIo/4hdukQFZKqg2Hh+zv1hIeeya7HQRVUn4Ujv5Hqy/Sc31O3rnAlXhIv0Ddw+jEuVGRlYl+ZB6qXynmpBG8eRE9ALFD"
    "+VGeXsztQRBcIsInwlSfmKHlk4QUmtAEVnDaVVlJYsAc8agiDiZaa7Cyg31w5SF7qXCntu+So80zk8lXF4QRxDtbbErJHJ1Bpcc6"
    "W6vG0GMNFiWPaXMnYZLa+vCJO6KtanaJjIUhCZJZ6mG0HIGGb2Gc3YOFc1RX0i9QQZxGzzwkMOS/lWswrfoHU5oqjcjbO1nkNnxi"
    "OeWnoW234QiLEBx/GeB+8pjDKQVXZyqtq9HPuODMtTr/LwIKpAphcGiF7UYLCpeJ/uZH8MKgZGDhO37bAIeMHiYXHckZalaW1DZg"
    "JB69Pfhw3e78GFuLOqoi3sAYouhMUpl67CcBb9kCYYMfjvxp4EYn18Pdu6r7zkpHGE86xTc6PQZ2d36ccGmP0eFM4swofRa84Nlj"
    "7J6I6mFGbRLjcT1fshd9picC0U+IDrtjZPXhac25Kcs4Uz1HRX6POO58h5BCgAJ8tmeORuEaBdh1+0/9OebVr8QauJMUuBrJZQX7"
    "4AtjYEaz9YGUfFtxyuzPGOayZEfV7SNSx7Wx9gutrBA1yMypdiYti+zOtD9qK0mAIO8LABc544sVmHWgem5KjH0JX1/0LMbSi+Z5"
    "YXWvwurY76INPlykGVzjeErBv8Mlmfimfl/JnY42tvuDvM8HShNhKHSg1Srrnp+3yEgRtXoRD11cFtSVwq6E1m6KADzBV163ajCT"
    "hIrLM1iTdXgZksEmVk83KHFbs1Kevszs8ItjczO2fiepqjqKCEi+QnCEgtXYi6Wo8BYwuula8e/xb/Xk3+WoYofU+FRp0hBqQRbM"
    "wvNy4LKw0tzy5FDmZkkqjRjeuVd5fvLdThd/zfzIuJR/VszQNan6J/gmO26DVtdAg/oqKVYsoaOvK1sbqjJIeKZUZqOVNn0esndX"
    "gQkQYSIJxhdZBkZVZZQGJob4uzgyrN8VSvsw5An6qre5kwdh87DplJRiLDSeX4VVBI1Qv5/LWnarBTDo24OFWnl4MyGpPw/rYdQm"
    "NWX8AeEAYsc2qnywk3kEX3vqQ635UfChM6jjy2svCzIbdLRxX7RkhEO0fKsSSN0mC2UIdd2uG7LzfwRaExlra2hrTzjuVS2ej9m8"
    "jURxtU78C+r1I1HcIO0i8NZ1QRKYq8L106keQc1503J38Kwdm5meG0G35Wp2eefPvIokARYECjQWN0cIs/LANqbIHVcusRGrOvLV"
    "6IoDn9lCToUMES4NzoeO+C5PurApmLbCIHGhABvdbKsOuK5l3H+I7oiDEFpnXTJCb1Glaa/OBp7wA0ZXGKMsi3whGo8ROpA5N3YB"
    "5Zkaheon+5ufHamQFRFXZX4ifV9psELeFKY0MsizewiVshAHwXdR2r5parNLBBLcjwqPf2fVkSHFXx37IfnG4VlnnSBw8/bzQeVU"
    "A6NDGxF4KDshsfeR0evBgc0juhYkWx9KEyGjudDl1qawbjKYv2/tarif94rw8KtrNFb+C/JsnteIsYC8o1S1jwUQh7gtx79sxTMM"
    "zIGnX/PNVxkzYea39ovAvn/XpYBqOcfBAiTmskKj85YQy8bV8AfZzsqDVT2QwbHwdXPkm85GR8S6s4whR0QMcUcgeXJDwkxVwa1q"
    "qBp8rftXeqJkWmUYlyx2xUxVP9b6sjfQeNjQjPEbRiMcp7R8LwnnOFzXMRJsMcW/PSpiOrAPJ+HuUxnV9AStDxSD75+2IOhoAxla"
    "DIpHOGu2p46p+W5EPFWWuaQuB2B+KSTHAClTNeoKHfaSUg526bTdH3n6CiWlDPcHNrEmiYS18G8yAfYxZG4AyemhrJhS6owXJgHR"
    "ugmCcR/mqsTCYVi5ye5/00JYmO2x56mwHPU0zH4VgGpLCD+Pw/l2VRAQCgNZ/Xtkm1jVLCz2TFmqu6mbNQ7VCd2Pg9B230PmA1FM"
    "KtlabRGCSIc0eH6l8FBdtNjShkLa0eVF15zqWRhmIekWPezrYN061fgONrVlE9ub/NB2GZ+gA8W8eVgO/JwhyuNt7XNWNWEEo3NV"
    "AE/9fG0b1Scf6A80hEN068zDJs/7ACK0Fx9qx6V6JxNP+5Ar7LR1xKISU1M/mqfsEsD5JluTEZffD7ntqx7cTKdbTx4HBJhk9zIJ"
    "0LGH5FYquBJJt1Y36jeHRNCeCyJ3QdRRXeSS/3aW6xopbj/rbmcBI0NIPkGPlsKFj7KZJyAqX4llcc5sQ7bKjYV3eIkDdMGC3mVl"
    "+WiHM3yeQg/8id8WrNLaOty+E74y1fGWQqeZRJaYSe6j0LCu/1X8F7Ro35L5Th0MOJWlZCVOcEXKHEy02N4Ptzp/bZkwOZ6KLkhe"
    "AmwuTwRjeh1HwAzpd3hIJByuLoFkGbpbTvvx8IRrith7+VZbgMPxyZj29is33apLQsYNTleUNCrYywOeGVS7BfuhuWQo4V3Yc0yv"
    "U8yDntR5SrXU3rzOmgR/NfCWoWmZXMvvqi8a+ZzgsFNlJeQZ4IXu4MUB9pHLEPOaSvMSmYTJUK4hlTNWKZDd0ojhaX4J6GAIfOj9"
    "cXmM33lhD9ZewHWH4JDQrtw4uh4jrMxhzXz6t1lb4NDDPBec/rsjPaVhBMPVdqxw5nBZt/yjkFvQnTt8zqgymOQD9is5w+GRonJM"
    "iLSWVAJnogC2zWOlCdbrwIG29c1ue9xHW4a3omjH+TLdwG0Mj9o1+HHwFMGb2bOwBru89kog3VwDYobR0MOF0YAyOiizYYat4KeV"
    "6N1d2PbeL274VrAQ20lnPl3RqviSdMfRoSCv+bAC/RUwpEwz51C/eAEakD6YcJgIyojT9d+ncW9UiISGw0CQdHx5ccCZlljDQ0FS"
    "8q018VPkLUUOcqf6FHgqhT+MZ6G41bRWdXYHvaPpA+XfnVHGRxxB7Q6UYUjfMx9iscyqW583kmrerYTxlJwRKMS7IBIzs3qoZq5Q"
    "rycRkVJMWWnqPKVeLGZ6JTFzwNmSvi79Jos9XHtPZpkG3UKU1yx8PRR/uVqRn9unVin76XFndJscvfeRbIFcGmDjLyXMqLJwSl5R"
    "dnfOrgO2OhmtW24hEVBqsGWqOZgGOeMNS6vGfhOQB5LAjJoIXwRrm+ImtleH6syjDqtKJ+dExdi8Ar5n28pguQi4T9y/qyu8Pn2P"
    "mYCucV26QMPbTxDlgKePh9Y2fi7YQKnhl4Xyx1Vs86RQBhdXLkfTlFRkMa+d34SiN/5qmzFKN8whsRe+x/zDqKMUxgSGS4+TEhOK"
    "eJ6yjaRnufYMu5RzfQqrJLqHppeZr9Qr7jKujA6f5mPQlZUU+AWHPP1UCdA7hUh3sQhl/Jf9AEdQfzP/I9at0syFFZ4H2oKF0XtN"
    "Y95AnM4OQM5GvUlrITlgOkf92wopTuy9ARCokAvaKMpLtk2rEiA8mg5FrEU5Z88MlQj1aL6QvB5FfICLzfC5yRymLiau4802jcCy"
    "lKSWDPMYauDiIT1Xm1ihXVo3PxD9RBUFn7B4TD8O0vr29GaWa+LwCJil60K7vHfVMRZ5nijSQgFGUhBTlEBU0ch27BqyFmYtEIaS"
    "vO2YJvKz/2NJPtOZKN83Ndz/Lpoip8YqA92qXb2t6WiuMd57rLvu43e/Rn/xQR+2UnXNXNhrLudDACjtA4NL478Gt44F+Uiuyb6X"
    "rxD3+8bE6bMFb9Qyo6pjknpRvb8UNQMZ2rNC7Asju14C1TpY+/KW/naiOrGyaS3UTwCJY7KoFdp1WzJG1up8jmGFQJyuhuAr0rsK"
    "W6ysN0QxDmzeaQkbWayOX8A5RAaBcnNQ7A0NgZLjsj2VKXVET7r3t9vx0DjiqW9m8yxS2SD4ff1F/AKO7jjcgeNZUAzRpBtBQyyh"
    "rG/XE2JMsT7SsS49CtlPvF4cUwElDPPqCc5JKTJdLc0Xw6wikZ9OFMTm+QAIefwAgawKlBHzBbaLaZ1Z96/2wjkAx3+Uk2yMTUaW"
    "nqiHdFTL1jmd6gUgUDUHYALpQfYQPV20vcokMkZomK7JyypGpBcZREtecXK21v4NRWWLl7AJdnqTmZzT/0lpv/QCIEZNX3J8tgAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAGDhEbISktNQ==";

// Reads a two-byte big-endian length, so the result lies between 0 and 65535. It checks that the
// two prefix bytes exist but not that the field they announce fits. A field running past the end
// is noticed only when a later read starts beyond the buffer.
std::size_t lengthAt(ByteView bytes, std::size_t offset) {
    // Without this test the two index operations below could read past the end. With 10 bytes,
    // offset 8 is the last one accepted (8 + 2 = 10), and offset 9 throws. The error has the
    // verifier's own exception type, so a caller handles a truncated bundle the same way wherever
    // it is noticed.
    if (offset + 2 > bytes.size()) throw BundleVerificationError(BundleVerificationError::Code::format);
    // The shift binds tighter than the OR, so the first byte becomes the high half: bytes 0x01 and
    // 0x2C give 256 + 44 = 300.
    return static_cast<std::size_t>(bytes[offset]) << 8 | bytes[offset + 1];
}

}  // namespace

// The view points at a string constant that lives as long as the program, so callers may keep it
// and have nothing to free. It is still Base64 text. Offsets from signatureOffsets apply to the
// decoded bytes, not to this text.
std::string_view OfflineIOS02Check::bundle() { return synthetic; }

// Walks the layout by adding up lengths and looks at no field's content. For example, with first
// fields of 10, 20 and 30 bytes the offset goes 3, 15, 37, 69, and the fixed stretch takes it to
// 113. A fourth field of 5 bytes leads to 120, so the first signature starts at 122. If that one
// is 70 bytes long, the next prefix is at 192 and the second signature starts at 194.
std::pair<std::size_t, std::size_t> OfflineIOS02Check::signatureOffsets(ByteView bytes) {
    // The first three bytes are stepped over unread, so a wrong value there goes unnoticed here.
    // The first length prefix follows them directly.
    std::size_t offset = 3;
    // Each step covers the two prefix bytes plus the field they announce. An empty field therefore
    // still moves the offset on by 2.
    for (int field = 0; field < 3; ++field) offset += 2 + lengthAt(bytes, offset);
    // This stretch has a constant size and no length prefix of its own, so the number must change
    // together with the bundle layout. Otherwise the reads that follow would take unrelated bytes
    // for lengths.
    offset += 44;
    offset += 2 + lengthAt(bytes, offset);
    // The offset still stands on the signature's prefix, and adding 2 gives its first content
    // byte. This has to be recorded before the next statement moves past the field.
    const std::size_t ecdsa = offset + 2;
    // The read also proves that the first signature's prefix lies inside the buffer, though not
    // that any content follows it.
    offset += 2 + lengthAt(bytes, offset);
    // The second prefix is skipped without being read, so the second position may lie at or beyond
    // the end of a short bundle. Callers have to compare both positions with the size before they
    // index with them.
    return {ecdsa, offset + 2};
}

// The lambda is converted to Verify, which selects the overload below. Both entry points thus go
// through the same steps, and a substitute verifier is judged exactly as the real one is.
void OfflineIOS02Check::run() {
    run([](ByteView bytes, std::string_view expected, const BundleVerificationTime& now) {
        return BundleVerifier::verify(bytes, expected, now);
    });
}

// The callable must hold a target, since calling an empty std::function throws
// std::bad_function_call. It is called up to three times: once with the original and once for each
// altered copy.
void OfflineIOS02Check::run(const Verify& verify) {
    const Bytes original = Base64::decode(synthetic);
    // The time comes from a constant instead of the clock, so the result does not depend on the
    // day the check is run.
    const BundleVerificationTime now = BundleVerificationTime::fromDecimalString(checkTime);
    // Nothing is caught here. If the verifier refuses the unaltered bundle, its own exception
    // reaches the caller with the real reason instead of being turned into Failure.
    const VerifiedBundle verified = verify(original, login, now);
    // Both values must match. A verifier that accepts the bundle but derives either identifier
    // differently fails here, before any alteration is tried.
    if (verified.fingerprint != fingerprint || verified.legacyID != legacyID) throw Failure();
    const auto [ecdsa, mldsa] = signatureOffsets(original);
    // The two signatures are tested one at a time. A verifier that looks only at the first refuses
    // the first copy, then accepts the second and fails there.
    for (const std::size_t offset : {ecdsa, mldsa}) {
        // A fresh copy for each pass keeps the changes from adding up. In the second pass the
        // first signature is intact again, so a refusal can come only from the second one.
        Bytes altered = original;
        // The test belongs before the write, because signatureOffsets does not promise that its
        // positions are inside the buffer. An offset equal to the size is already one too far.
        if (offset >= altered.size()) throw Failure();
        // XOR with 1 changes the byte whatever it holds, for example 0x30 to 0x31 or 0x31 to 0x30,
        // whereas storing a fixed value might leave it as it was. The length prefix just before it
        // is untouched, so the field boundaries stay the same.
        altered[offset] ^= 0x01;
        try {
            // The returned value is dropped on purpose: a normal return at all means that the
            // altered bundle was accepted.
            verify(altered, login, now);
        } catch (const BundleVerificationError& e) {
            // A refusal counts only when it is given for the signature. An error with another
            // code, such as format, is passed on unchanged by the bare throw, since it would not
            // show that the signature was checked. Exceptions of other types are not caught at
            // all.
            if (e.code() != BundleVerificationError::Code::signature) throw;
            // The expected refusal goes on to the next signature and skips the throw below. After
            // the second one the loop ends and the check has passed.
            continue;
        }
        // Reached only when verify returned without throwing. It stands outside the try block, so
        // the handler above plays no part in it.
        throw Failure();
    }
}

}  // namespace qel
